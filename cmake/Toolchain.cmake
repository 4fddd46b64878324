# Language level, warnings and build accelerators, the same for every target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_compile_options(-Wall -Wextra -Wshadow)
# The gcc builds hold the code to its warnings; clang, which builds only the fuzzing targets, just shows its own.
if(NOT DBEXEC_FUZZ)
    add_compile_options(-Werror)
endif()
# Errors and traces name their source file: keep the builder's folder out of it.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

if(DBEXEC_SANITIZERS)
    add_compile_options(-fsanitize=${DBEXEC_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${DBEXEC_SANITIZERS})
endif()
if(DBEXEC_FUZZ)
    # Coverage for the fuzzer everywhere; only the targets link its main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_program(CCACHE ccache)
if(CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

find_program(MOLD mold)
if(MOLD AND DBEXEC_SANITIZERS)
    add_link_options(-fuse-ld=mold)
endif()

find_package(Threads REQUIRED)
