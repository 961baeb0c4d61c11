# Sanitizer builds apply to everything, JUCE included, so reports are complete.
if(CORVELLA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(CORVELLA_SANITIZED=1)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang links its runtime statically into executables only; the plug-in module (linked with no undefined
    # symbols allowed) needs the shared runtime, and so does everything that loads it.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE corvella_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(corvella_asan_runtime_dir "${corvella_asan_runtime}" DIRECTORY)
    add_link_options(-shared-libasan "LINKER:-rpath,${corvella_asan_runtime_dir}")
    # JUCE copies empty memory blocks with memcpy (null, null, 0): harmless, and not ours to change.
    file(WRITE "${CMAKE_BINARY_DIR}/corvella-ubsan-ignore.txt"
         "[nonnull-attribute]\nsrc:*/juce_core/memory/juce_MemoryBlock.cpp\n")
    add_compile_options("-fsanitize-ignorelist=${CMAKE_BINARY_DIR}/corvella-ubsan-ignore.txt")
  else()
    # gcc takes no ignore list: the same JUCE memcpy means leaving out the nonnull-attribute check everywhere.
    add_compile_options(-fno-sanitize=nonnull-attribute)
  endif()
elseif(CORVELLA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(CORVELLA_SANITIZED=1)
elseif(NOT CORVELLA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CORVELLA_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Fuzz builds (clang only) instrument every object for coverage; only the fuzz targets link libFuzzer's main.
option(CORVELLA_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)
if(CORVELLA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CORVELLA_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
