# Renders every icon from resources/morvane.svg into ${CMAKE_BINARY_DIR}/icons:
#   morvane.ico        the Windows icon, one 32 x 32 image in 256 colours,
#                      which the Qt window and the .exe carry
#   morvane-<N>.png    the desktop's sizes (Linux only)
# Target morvane_icons builds them.

find_program(MORVANE_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(MORVANE_ICOTOOL icotool REQUIRED)
find_program(MORVANE_IMAGEMAGICK convert REQUIRED)

set(MORVANE_ICON_SVG ${CMAKE_SOURCE_DIR}/resources/morvane.svg)
set(MORVANE_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(MORVANE_ICON_SIZES 16 24 32 48 64 128 256)
file(MAKE_DIRECTORY ${MORVANE_ICON_DIR})

# An 8-bit icon has a palette and a one-bit mask, no alpha channel: the soft
# edges are cut at half opacity and the colours cut down to 256 before
# icotool packs the image.
add_custom_command(
    OUTPUT ${MORVANE_ICON_DIR}/morvane.ico
    COMMAND ${MORVANE_RSVG_CONVERT} -w 32 -h 32 -o ${MORVANE_ICON_DIR}/ico-32.png ${MORVANE_ICON_SVG}
    COMMAND ${MORVANE_IMAGEMAGICK} ${MORVANE_ICON_DIR}/ico-32.png -channel A -threshold 50% +channel -colors 256
        PNG8:${MORVANE_ICON_DIR}/ico-32-paletted.png
    COMMAND ${MORVANE_ICOTOOL} --create --bit-depth=8 -o ${MORVANE_ICON_DIR}/morvane.ico
        ${MORVANE_ICON_DIR}/ico-32-paletted.png
    DEPENDS ${MORVANE_ICON_SVG}
    COMMENT "Rendering the Windows icon"
    VERBATIM)
set(icon_files ${MORVANE_ICON_DIR}/morvane.ico)

if(NOT WIN32)
    foreach(size IN LISTS MORVANE_ICON_SIZES)
        add_custom_command(
            OUTPUT ${MORVANE_ICON_DIR}/morvane-${size}.png
            COMMAND ${MORVANE_RSVG_CONVERT} -w ${size} -h ${size} -o ${MORVANE_ICON_DIR}/morvane-${size}.png
                ${MORVANE_ICON_SVG}
            DEPENDS ${MORVANE_ICON_SVG}
            COMMENT "Rendering the ${size} px icon"
            VERBATIM)
        list(APPEND icon_files ${MORVANE_ICON_DIR}/morvane-${size}.png)
    endforeach()
endif()

add_custom_target(morvane_icons ALL DEPENDS ${icon_files})
