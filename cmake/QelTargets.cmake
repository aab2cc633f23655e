# Helpers shared by every CMakeLists.txt of the project.

# Warnings are errors on our own code, never on third-party headers. In optimized builds GCC 12
# reports overlapping or out-of-bounds copies inside libstdc++'s own string and vector code where
# none can happen: those stay warnings with that compiler.
function(qel_warnings target)
  set(gcc12 "$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>")
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    "$<${gcc12}:-Wno-error=restrict;-Wno-error=array-bounds;-Wno-error=stringop-overflow;-Wno-error=stringop-overread>")
endfunction()

# qel_platform_library(<name> SOURCES ... [DEPS ...] [COMPONENTS ...])
# A platform module; its public headers live in platform/<module>/include. Each module is one
# shared library, so that a program using several of our libraries holds one copy of each
# module's state (heap, log settings, globals). It installs with the libraries, and with each
# extra install component that ships a library built on it.
function(qel_platform_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;COMPONENTS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  # Nothing is exported selectively, so no export macro is needed.
  set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  # The DDS records shared with the public plug-in headers; nothing else outside platform/.
  target_link_libraries(${name} PUBLIC qel_ddstypes ${ARG_DEPS})
  qel_warnings(${name})
  foreach(component libraries ${ARG_COMPONENTS})
    install(TARGETS ${name} LIBRARY DESTINATION lib COMPONENT ${component})
  endforeach()
endfunction()

# qel_install_platform_headers(<header> ...)
# Installs headers of the current platform module (paths relative to its include/) that the
# public headers include, under include/qel/platform, so the installed public headers compile.
function(qel_install_platform_headers)
  foreach(header ${ARGN})
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/${header}
            DESTINATION include/qel/platform/${dir} COMPONENT headers)
  endforeach()
endfunction()

# qel_test(<name> LABEL <subsystem> SOURCES ... [DEPS ...])
# One GoogleTest executable; every TEST becomes its own ctest entry so suites run in parallel.
function(qel_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qel_test_support ${ARG_DEPS} GTest::gtest GTest::gmock)
  qel_warnings(${name})
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# Adds every immediate subdirectory of the current source directory that has a CMakeLists.txt.
function(qel_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${children})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# A fuzz target: a source defining LLVMFuzzerTestOneInput and fuzz_seeds(). Configured with clang
# and QEL_FUZZ, it is a libFuzzer program, run for QEL_FUZZ_SECONDS as a test
# labelled "fuzz"; otherwise a driver runs it on its seeds and MUTATIONS deterministic mutations
# of them as a test of LABEL. INSTRUMENT names the libraries whose coverage steers the fuzzer.
function(qel_fuzz_target name)
  cmake_parse_arguments(ARG "" "LABEL;MUTATIONS" "SOURCES;DEPS;INSTRUMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fuzz)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  qel_warnings(${name})
  if(QEL_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    foreach(lib ${ARG_INSTRUMENT})
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
    endforeach()
    qel_fuzz_run(${name})
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fuzz/FuzzDriver.cxx)
    add_test(NAME Fuzz.${name} COMMAND ${name} ${ARG_MUTATIONS})
    set_tests_properties(Fuzz.${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT 300)
  endif()
endfunction()

# Runs the libFuzzer program `name` for QEL_FUZZ_SECONDS as a test labelled "fuzz".
function(qel_fuzz_run name)
  add_dependencies(qel_fuzz_targets ${name})
  add_test(NAME Fuzz.${name}
    COMMAND ${name} -max_total_time=${QEL_FUZZ_SECONDS} -rss_limit_mb=4096 -timeout=30)
  set_tests_properties(Fuzz.${name} PROPERTIES LABELS fuzz
    TIMEOUT 600 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
