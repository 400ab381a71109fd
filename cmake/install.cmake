# What `cmake --install` puts under the prefix, in two components: `vesk` (the program, enough
# for headless batch runs, with its manual and documents) and `gui` (the window module, the
# desktop entry and the icons).
include(GNUInstallDirs)

install(TARGETS vesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vesk)
# The program looks its window module up beside itself, in ../lib/vesk/: literally lib, never
# a multiarch directory.
if(TARGET vesk_gui)
    install(TARGETS vesk_gui LIBRARY DESTINATION lib/vesk COMPONENT gui
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The manual, the copyright file and the changelog carry the build's version and addresses; the
# manual also the run's defaults.
include(cmake/run_defaults.cmake)
# The manual and the changelog go in compressed, as man-db and Debian's tools expect them.
find_program(VESK_GZIP gzip REQUIRED)
set(vesk_installed_docs ${PROJECT_BINARY_DIR}/installed-docs)
configure_file(docs/vesk.1.in ${vesk_installed_docs}/vesk.1 @ONLY)
configure_file(packaging/changelog.in ${vesk_installed_docs}/changelog @ONLY)
configure_file(packaging/copyright.in ${vesk_installed_docs}/copyright @ONLY)
set(vesk_compressed)
foreach(file vesk.1 changelog)
    add_custom_command(
        OUTPUT ${vesk_installed_docs}/${file}.gz
        COMMAND sh -c "'${VESK_GZIP}' -9nc < '${file}' > '${file}.gz'"
        WORKING_DIRECTORY ${vesk_installed_docs}
        DEPENDS ${vesk_installed_docs}/${file}
        COMMENT "Compressing ${file}"
        VERBATIM)
    list(APPEND vesk_compressed ${vesk_installed_docs}/${file}.gz)
endforeach()

# The icon theme's images, drawn by the icon generator.
set(vesk_icon_sizes 16 32 48)
set(vesk_icons)
foreach(size ${vesk_icon_sizes})
    set(icon ${PROJECT_BINARY_DIR}/icons/${size}x${size}/apps/vesk.png)
    add_custom_command(
        OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}/apps
        COMMAND vesk_make_icon --png ${size} ${icon}
        DEPENDS vesk_make_icon
        COMMENT "Drawing the ${size}x${size} icon"
        VERBATIM)
    list(APPEND vesk_icons ${icon})
endforeach()
add_custom_target(vesk_install_files ALL DEPENDS ${vesk_compressed} ${vesk_icons})

install(FILES ${vesk_installed_docs}/vesk.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT vesk)
# Each package has its own copy of both (package:component).
foreach(pair vesk:vesk vesk-gui:gui)
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 package)
    list(GET parts 1 component)
    install(FILES ${vesk_installed_docs}/copyright ${vesk_installed_docs}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES README.md examples/banned.acl examples/vesk.ini
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT vesk)

install(FILES res/vesk.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
        COMPONENT gui)
foreach(size ${vesk_icon_sizes})
    install(FILES ${PROJECT_BINARY_DIR}/icons/${size}x${size}/apps/vesk.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT gui)
endforeach()

# Bash loads it on demand, by the command's name.
install(FILES packaging/vesk.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME vesk
        COMPONENT vesk)
