# quaverly_resources(<target> [ENTRIES <type> <id> <file> ...] [QRES <source.qres> ...])
#   Links files into a target as module resources: a generated source holds
#   their bytes and registers them at load time in the resource table
#   (platform/resources/PF_Resources.h) under the module the target becomes,
#   by type name and numeric id. Add it to the final program or shared library
#   (not to a static library, whose unreferenced objects the linker drops).
#
#   ENTRIES names ready files. QRES names resource sources in the project's
#   text format: quaverly-rc (tools/rc) compiles them at build time, all of
#   one target together (so that they may refer to each other), and every
#   resource they define is linked in.

function(quaverly_resources target)
    cmake_parse_arguments(ARG "" "" "ENTRIES;QRES" ${ARGN})
    list(LENGTH ARG_ENTRIES count)
    math(EXPR rest "${count} % 3")
    if((count EQUAL 0 AND NOT ARG_QRES) OR NOT rest EQUAL 0)
        message(FATAL_ERROR "quaverly_resources(${target}): ENTRIES takes triples of type, id and file")
    endif()
    set(files)
    set(encoded)
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE 0 ${last} 3)
            math(EXPR idIndex "${i} + 1")
            math(EXPR fileIndex "${i} + 2")
            list(GET ARG_ENTRIES ${i} type)
            list(GET ARG_ENTRIES ${idIndex} id)
            list(GET ARG_ENTRIES ${fileIndex} file)
            get_filename_component(file ${file} ABSOLUTE)
            if(NOT type MATCHES "^[A-Za-z0-9_]+$" OR NOT id MATCHES "^[0-9]+$" OR id GREATER 65535)
                message(FATAL_ERROR "quaverly_resources(${target}): bad resource ${type} ${id}")
            endif()
            list(APPEND files ${file})
            list(APPEND encoded "${type}|${id}|${file}")
        endforeach()
    endif()
    string(REPLACE ";" "," encoded "${encoded}")

    set(manifest "")
    if(ARG_QRES)
        set(sources)
        foreach(source IN LISTS ARG_QRES)
            get_filename_component(source ${source} ABSOLUTE)
            list(APPEND sources ${source})
        endforeach()
        set(compiled ${CMAKE_CURRENT_BINARY_DIR}/${target}_qres)
        set(manifest ${compiled}/resources.txt)
        add_custom_command(
            OUTPUT ${manifest}
            COMMAND quaverly-rc -o ${compiled} --manifest ${manifest} --depfile ${compiled}/resources.d ${sources}
            DEPENDS quaverly-rc ${sources}
            DEPFILE ${compiled}/resources.d
            COMMENT "Compiling the resource sources of ${target}"
            VERBATIM)
    endif()

    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DENTRIES=${encoded} -DMANIFEST=${manifest}
                -P ${QUAVERLY_ROOT}/cmake/QuaverlyEmbedResources.cmake
        DEPENDS ${files} ${manifest} ${QUAVERLY_ROOT}/cmake/QuaverlyEmbedResources.cmake
        COMMENT "Embedding resources of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${out})
    target_link_libraries(${target} PRIVATE quaverly::platform)
endfunction()
