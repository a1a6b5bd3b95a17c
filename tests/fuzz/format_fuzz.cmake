# The format fuzz target (format_fuzz.cpp), in the lexer target's style:
# format_fuzz_replay in every variant, fed the committed corpus by ctest;
# format_fuzz under clang's libFuzzer where the lexer fuzzer is built.
# Included from tests/fuzz/CMakeLists.txt after the libFuzzer detection.
set(TW_FORMAT_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/format)

add_executable(format_fuzz_replay format_fuzz.cpp)
target_compile_definitions(format_fuzz_replay PRIVATE TW_FUZZ_REPLAY=1)
target_link_libraries(format_fuzz_replay PRIVATE tw_cross_vm)
add_test(NAME format_fuzz_replay COMMAND format_fuzz_replay ${TW_FORMAT_CORPUS})
set_tests_properties(format_fuzz_replay PROPERTIES LABELS fuzz)

if(TW_CLANGXX AND EXISTS "${TW_LIBFUZZER_I386}" AND CMAKE_BUILD_TYPE MATCHES "^(Debug|Release)$")
  set(fflags -std=gnu++20 -m32 -msse2 -mfpmath=sse -ffp-contract=off -funsigned-char
             -fno-exceptions -fno-rtti -g -O1 -fno-omit-frame-pointer
             -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
             -I${CMAKE_SOURCE_DIR} -I${CMAKE_BINARY_DIR})
  # The formatting sources are compiled again with coverage and checks
  # (objstr.cpp holds type records, which only g++ compiles: its archive
  # copy is used).
  set(fsrcs ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp ${CMAKE_SOURCE_DIR}/py/objstr_format.cpp
            ${CMAKE_SOURCE_DIR}/py/print.cpp ${CMAKE_SOURCE_DIR}/py/unicode.cpp)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/format_fuzz
    COMMAND ${TW_CLANGXX} ${fflags} ${fsrcs} $<TARGET_FILE:tw_cross_vm> $<TARGET_FILE:tw_firmware>
            -no-pie -lpthread -o ${CMAKE_CURRENT_BINARY_DIR}/format_fuzz
    DEPENDS ${fsrcs} ${CMAKE_SOURCE_DIR}/py/objstr.h ${CMAKE_SOURCE_DIR}/py/objstr_impl.h tw_cross_vm tw_firmware
    COMMENT "Building the format fuzzer with clang libFuzzer"
    VERBATIM)
  add_custom_target(format_fuzz_build ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/format_fuzz)
  set(fwork ${CMAKE_CURRENT_BINARY_DIR}/format_fuzz_work)
  file(MAKE_DIRECTORY ${fwork})
  add_test(NAME format_fuzz_short
           COMMAND ${CMAKE_CURRENT_BINARY_DIR}/format_fuzz -max_total_time=20 -timeout=10 -rss_limit_mb=1024
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${fwork} ${TW_FORMAT_CORPUS})
  set_tests_properties(format_fuzz_short PROPERTIES LABELS fuzz TIMEOUT 120)
endif()
