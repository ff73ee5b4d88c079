/* Gives a wlroots compositor's seat a pointer for as long as it runs: a
 * headless compositor has no input devices, and without a pointer on the
 * seat no client gets one, so clicks made with sway's seat cursor commands
 * reach no window. It makes one virtual pointer and waits for standard input
 * to close or for a signal.
 *
 * The wlr virtual pointer protocol ships with no Debian package a test could
 * build from, so the one request used is described here by hand: the
 * manager's create_virtual_pointer(seat, new pointer). */
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

static const struct wl_interface pointer_interface = {"zwlr_virtual_pointer_v1", 1, 0, NULL, 0, NULL};
static const struct wl_interface* create_types[] = {&wl_seat_interface, &pointer_interface};
static const struct wl_message manager_requests[] = {{"create_virtual_pointer", "?on", create_types}};
static const struct wl_interface manager_interface = {
    "zwlr_virtual_pointer_manager_v1", 1, 1, manager_requests, 0, NULL};

struct globals {
    struct wl_seat* seat;
    struct wl_proxy* manager;
};

static void announce(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version)
{
    struct globals* found = data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && found->seat == NULL)
        found->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, manager_interface.name) == 0)
        found->manager = wl_registry_bind(registry, name, &manager_interface, 1);
}

static void withdraw(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {announce, withdraw};

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "virtual_pointer: no Wayland display\n");
        return 1;
    }
    struct globals found = {NULL, NULL};
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &found);
    wl_display_roundtrip(display);
    if (found.seat == NULL || found.manager == NULL) {
        fprintf(stderr, "virtual_pointer: the compositor offers no seat or no virtual pointers\n");
        return 1;
    }
    struct wl_proxy* pointer =
        wl_proxy_marshal_constructor(found.manager, 0, &pointer_interface, found.seat, NULL);
    if (pointer == NULL || wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "virtual_pointer: the compositor refused the pointer\n");
        return 1;
    }
    /* Ready: the seat has its pointer. */
    printf("ready\n");
    fflush(stdout);
    struct pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wl_display_get_fd(display), POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0)
            break;
        if (watched[0].revents != 0) {
            char drain[64];
            if (read(STDIN_FILENO, drain, sizeof drain) <= 0)
                break;
        }
        if (watched[1].revents != 0 && wl_display_dispatch(display) < 0)
            break;
    }
    wl_display_disconnect(display);
    return 0;
}
