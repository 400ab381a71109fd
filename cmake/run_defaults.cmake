# The defaults of a run's texts for the manual page, read from engine/run_settings.h, the one
# place that the program takes them from: VESK_DEFAULT_SOURCE, VESK_DEFAULT_DESTINATION,
# VESK_EMPTY_DESTINATION, VESK_DEFAULT_IGNORE and VESK_STANDARD_FILTER_FILE, with each hyphen
# written as roff's \- so that a name copied from the page works.
set(vesk_settings_header ${PROJECT_SOURCE_DIR}/engine/run_settings.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vesk_settings_header})
file(STRINGS ${vesk_settings_header} vesk_default_lines
     REGEX "^inline constexpr std::string_view k[A-Za-z]+ = \"[^\"]*\"")
foreach(pair DefaultSource:DEFAULT_SOURCE DefaultDestination:DEFAULT_DESTINATION
             EmptyDestination:EMPTY_DESTINATION DefaultIgnore:DEFAULT_IGNORE
             StandardFilterFile:STANDARD_FILTER_FILE)
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 constant)
    list(GET parts 1 variable)
    set(value "")
    foreach(line IN LISTS vesk_default_lines)
        if(line MATCHES " k${constant} = \"([^\"]*)\"")
            set(value "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(value STREQUAL "")
        message(FATAL_ERROR "k${constant} is missing from ${vesk_settings_header}")
    endif()
    string(REPLACE "-" "\\-" value "${value}")
    set(VESK_${variable} "${value}")
endforeach()
