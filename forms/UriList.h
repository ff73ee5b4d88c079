// How the names of dropped files arrive on X11 and Wayland desktops: a
// text/uri-list of file: URIs. The Qt backend reads drops with it; it is
// plain string work, so it is tested anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace forms {

// The local paths that a text/uri-list names, as bytes: one per URI, in
// order, each percent-decoded byte for byte, so that a name that is not
// UTF-8 arrives exactly. Lines are separated by CR LF (a bare LF is taken as
// well); empty lines and comments (#) are skipped. nullopt when the list
// names nothing, or when any entry is not a file: URI of this machine (no
// host, "localhost" or `localHost`) with an absolute path: a drop that holds
// anything else is not a drop of local files.
std::optional<std::vector<std::string>> LocalFilesOfUriList(std::string_view list, std::string_view localHost);

} // namespace forms
