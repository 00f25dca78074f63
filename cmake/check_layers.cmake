# Fails when a source folder includes a header of a layer above it. Each folder is one static
# library and may use only the folders below it:
#   platform <- zip <- salvage <- content, package <- engine <- batch <- cli, ui
# with xmlscan (reading XML for soundness) below both salvage and content.
#   cmake -DROOT=<source dir> -P check_layers.cmake
cmake_policy(SET CMP0057 NEW)
set(below_platform "")
set(below_xmlscan "")
set(below_zip platform)
set(below_salvage zip xmlscan platform)
set(below_content salvage zip xmlscan platform)
set(below_package salvage zip xmlscan platform)
set(below_engine content package salvage zip xmlscan platform)
set(below_batch engine content package salvage zip xmlscan platform)
set(below_cli batch engine content package salvage zip xmlscan platform)
set(below_ui batch engine content package salvage zip xmlscan platform)
set(layers platform xmlscan zip salvage content package engine batch cli ui)

set(violations "")
foreach(layer IN LISTS layers)
    file(GLOB sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[^\"]*\"([a-z_]+)/.*$" "\\1" used "${line}")
            if(NOT used STREQUAL layer AND used IN_LIST layers
               AND NOT used IN_LIST below_${layer})
                file(RELATIVE_PATH shown "${ROOT}" "${source}")
                string(APPEND violations "\n  ${shown}: ${line} (${used}/ is not below ${layer}/)")
            endif()
        endforeach()
    endforeach()
endforeach()
if(violations)
    message(FATAL_ERROR "A folder includes a layer above it:${violations}")
endif()
