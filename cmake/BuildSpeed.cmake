# Ways to build faster that change nothing in what is built.

# A compiler cache, kept outside the clone (ccache's own folder, ~/.cache/ccache), so a rebuild,
# a fresh clone at the same place and the next CI run on the same machine reuse the last objects.
option(SONAVELL_CCACHE "Compile through ccache when it is installed" ON)
if(SONAVELL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(SONAVELL_CCACHE_PROGRAM ccache)
    if(SONAVELL_CCACHE_PROGRAM)
        # Depend mode: a miss costs one compile, as without ccache, and not a run of the
        # preprocessor before it; the compiler's own list of headers keys the next lookups.
        set(launcher ${CMAKE_COMMAND} -E env CCACHE_DEPEND=true ${SONAVELL_CCACHE_PROGRAM})
        set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
        set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    endif()
endif()

# A test's own code is compiled without optimisation in the optimised build: the code under test
# is the libraries' and programs', optimised as users get it, while optimising a test's expanded
# checks costs a fifth of its compile time and saves nothing of note in its run.
set(SONAVELL_TEST_OPTIONS $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O0>)

# A faster linker when there is one: every test links most of the libraries again.
option(SONAVELL_FAST_LINKER "Link with lld or gold when they are installed" ON)
if(SONAVELL_FAST_LINKER)
    include(CheckLinkerFlag)
    foreach(linker lld gold)
        string(TOUPPER ${linker} name)
        check_linker_flag(CXX "-fuse-ld=${linker}" SONAVELL_HAS_${name})
        if(SONAVELL_HAS_${name})
            add_link_options("-fuse-ld=${linker}")
            break()
        endif()
    endforeach()
endif()

# Line tables (-g1) are what a backtrace, a profiler and a sanitizer's report need; the types and
# variables a debugger shows cost a third of an optimised compile. The plain Debug build keeps
# them; -DSONAVELL_FULL_DEBUG_INFO=ON keeps them everywhere.
option(SONAVELL_FULL_DEBUG_INFO "Full debug information in optimised and sanitizer builds" OFF)
if(NOT SONAVELL_FULL_DEBUG_INFO)
    set(configs RELWITHDEBINFO)
    if(SONAVELL_SANITIZE OR SONAVELL_SANITIZE_THREAD OR SONAVELL_FUZZ)
        list(APPEND configs DEBUG)
    endif()
    foreach(config ${configs})
        foreach(lang C CXX)
            string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_${config}
                "${CMAKE_${lang}_FLAGS_${config}}")
        endforeach()
    endforeach()
endif()
