# add_qt_test(name SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [SOUND] [LONG])
# SOUND: the test plays through a PulseAudio daemon of its own and compares what its null sink
# heard with what was rendered. Such tests run one at a time, as the sound itself takes real
# time whatever the load; the rest run beside them.
# LONG: the test takes tens of seconds; started first, so the run does not end waiting for it.
# Every test runs offscreen against Qt's test-mode folders and the repo's fixtures, in a home
# folder of its own: tests run side by side, and Qt's test-mode folders live under the home.
function(add_qt_test name)
    cmake_parse_arguments(T "SOUND;LONG" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    sonavell_test_target(${name})
    target_compile_definitions(${name} PRIVATE
        SONAVELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        SONAVELL_CORPORA_DIR="${PROJECT_SOURCE_DIR}/../shared/corpora")
    add_test(NAME ${name} COMMAND ${name})
    set(home "${CMAKE_BINARY_DIR}/test-homes/${name}")
    file(MAKE_DIRECTORY "${home}")
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home}"
        TIMEOUT 600)
    if(T_SOUND)
        # The longest chain of the run: started before everything else.
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK sound COST 1000)
    elseif(T_LONG)
        set_tests_properties(${name} PROPERTIES COST 100)
    endif()
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# A test program's own code: compiled as tests are (see SONAVELL_TEST_OPTIONS).
function(sonavell_test_target name)
    target_compile_options(${name} PRIVATE ${SONAVELL_TEST_OPTIONS})
endfunction()
