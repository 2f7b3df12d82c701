file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f
        bin/sonavell
        bin/sonavell-inspect
        bin/sonavell-export
        libexec/sonavell/sonavell-render
        share/applications/sonavell.desktop
        share/metainfo/org.sonavell.sonavell.metainfo.xml
        share/man/man1/sonavell.1.gz
        share/man/man1/sonavell-export.1.gz
        share/man/man1/sonavell-inspect.1.gz
        lib/systemd/user/sonavell-export.service
        lib/systemd/user/sonavell-export.timer
        share/doc/sonavell/copyright
        share/doc/sonavell/changelog.gz
        share/doc/sonavell/manual/index.html
        share/doc/sonavell/manual/manual.css)
    if(NOT EXISTS "${PREFIX}/${f}")
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
# The icon in every hicolor size, each image as large as its folder says.
foreach(size 16 22 24 32 36 48 64 72 96 128 192 256)
    set(icon "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/sonavell.png")
    if(NOT EXISTS "${icon}")
        message(FATAL_ERROR "not installed: the icon of ${size}x${size}")
    endif()
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    file(READ "${icon}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 16 dimensions)
    math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex_size}" 2 -1 hex_size)
    string(LENGTH "${hex_size}" length)
    math(EXPR pad "8 - ${length}")
    string(REPEAT "0" ${pad} zeros)
    string(TOLOWER "${zeros}${hex_size}${zeros}${hex_size}" expected)
    if(NOT dimensions STREQUAL expected)
        message(FATAL_ERROR "the icon of ${size}x${size} is ${dimensions}, not ${expected}")
    endif()
endforeach()
# The timer's service runs the program where this prefix installed it, and nothing enables it.
file(READ "${PREFIX}/lib/systemd/user/sonavell-export.service" service)
if(NOT service MATCHES "ExecStart=${PREFIX}/bin/sonavell-export ")
    message(FATAL_ERROR "the service does not run the installed sonavell-export:\n${service}")
endif()
file(READ "${PREFIX}/share/applications/sonavell.desktop" entry)
if(NOT entry MATCHES "Exec=sonavell" OR NOT entry MATCHES "Icon=sonavell")
    message(FATAL_ERROR "desktop entry does not start the program with its icon")
endif()
# The program finds its renderer beside its bin folder; the renderer runs where it is installed.
execute_process(COMMAND "${PREFIX}/libexec/sonavell/sonavell-render"
    INPUT_FILE "${CMAKE_CURRENT_LIST_FILE}" RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 2 OR NOT err MATCHES "^sonavell-render: a job must be")
    message(FATAL_ERROR "the installed renderer does not run: ${rc} ${err}")
endif()
message(STATUS "installed layout complete")
