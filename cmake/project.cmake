# Helpers shared by every directory's build file.

# A static library of our own code: warnings on, exceptions and RTTI off,
# headers included from the source root ("base/dynarray.h").
function(add_project_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${PROJECT_WARNINGS} ${PROJECT_CXXFLAGS})
endfunction()

# Sources of a directory tree, minus the given client-only files (paths
# relative to that directory), for the server build of shared code.
function(project_filter_sources out dir sources)
    set(kept "")
    foreach(src IN LISTS sources)
        file(RELATIVE_PATH rel ${dir} ${src})
        list(FIND ARGN ${rel} found)
        if(found EQUAL -1)
            list(APPEND kept ${src})
        endif()
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Programs and tests take every object of the libraries, because commands and
# variables register themselves from static initialisers that nothing else
# references.
set(CLIENT_LIBRARIES "$<LINK_LIBRARY:WHOLE_ARCHIVE,engine,game,base>")
