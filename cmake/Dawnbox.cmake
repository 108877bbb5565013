# Shared helpers for the project's targets.

# Adds a static library from every source below the given folders (recursively).
# EXCLUDE takes regular expressions matched against each source's path relative to the calling folder, with
# a leading slash ("/fake/" leaves out every folder named fake), never against the absolute path: a checkout
# under a folder with such a name builds the same. LINK names what the library's public headers need, PRIVATE
# what only its sources use.
function(dawnbox_add_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LINK;PRIVATE" ${ARGN})
    set(sources "")
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB_RECURSE found RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS
            "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
            "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h")
        list(APPEND sources ${found})
    endforeach()
    dawnbox_filter_sources(sources EXCLUDE ${ARG_EXCLUDE})
    list(TRANSFORM sources PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE})
endfunction()

# Keeps (INCLUDE) or drops (EXCLUDE) the relative source paths in the list variable `var` that match any of the
# given regular expressions. Each path is matched with a leading slash, so "/x11/" also finds a top folder.
function(dawnbox_filter_sources var mode)
    set(kept "")
    foreach(source IN LISTS ${var})
        set(matched FALSE)
        foreach(pattern IN LISTS ARGN)
            if("/${source}" MATCHES "${pattern}")
                set(matched TRUE)
                break()
            endif()
        endforeach()
        if((mode STREQUAL "EXCLUDE" AND NOT matched) OR (mode STREQUAL "INCLUDE" AND matched))
            list(APPEND kept "${source}")
        endif()
    endforeach()
    set(${var} "${kept}" PARENT_SCOPE)
endfunction()

# Fails the configuration when a target reaches Qt Widgets through its link closure.
function(dawnbox_forbid_widgets)
    foreach(target IN LISTS ARGN)
        set(seen "")
        set(queue ${target})
        while(queue)
            list(POP_FRONT queue current)
            if(current IN_LIST seen)
                continue()
            endif()
            list(APPEND seen ${current})
            if(current MATCHES "Widgets")
                message(FATAL_ERROR "${target} must not link Qt Widgets (reached ${current})")
            endif()
            if(NOT TARGET ${current})
                continue()
            endif()
            get_target_property(direct ${current} LINK_LIBRARIES)
            get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
            foreach(lib IN LISTS direct iface)
                if(NOT lib OR lib MATCHES "-NOTFOUND$")
                    continue()
                endif()
                string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
                if(lib MATCHES "^\\$<")
                    continue()
                endif()
                list(APPEND queue ${lib})
            endforeach()
        endwhile()
    endforeach()
endfunction()
