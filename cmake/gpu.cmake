# The GPU backend. "emu" (default): the CUDA sources (*.cu) are compiled as C++ against the
# host-emulated device of src/platform/cuda_host (Boost.Context fibers). "cuda": nvcc for compute
# capability 8.0, static runtime; every warning of nvcc is an error, so a device function that
# calls host-only code fails the build instead of compiling into an empty kernel.
set(TAVIK_GPU "emu" CACHE STRING "GPU backend: emu (host emulation) or cuda (nvcc)")
set_property(CACHE TAVIK_GPU PROPERTY STRINGS emu cuda)
option(TAVIK_TSAN "Build with ThreadSanitizer (meant for the GPU layer and its tests; the emulated device itself is not instrumented)" OFF)

if(TAVIK_GPU STREQUAL "cuda")
  set(CMAKE_CUDA_ARCHITECTURES 80)
  set(CMAKE_CUDA_RUNTIME_LIBRARY Static)
  enable_language(CUDA)
  find_package(CUDAToolkit REQUIRED)
  # CMake 3.25 knows no C++20 dialect flag of nvcc 13 (the CUDA sources take the C++ standard)
  set(CMAKE_CUDA20_STANDARD_COMPILE_OPTION "-std=c++20")
  set(CMAKE_CUDA20_EXTENSION_COMPILE_OPTION "-std=c++20")
  set(CMAKE_CUDA_STANDARD 20)
  string(APPEND CMAKE_CUDA_FLAGS " --Werror all-warnings -Xptxas -warn-spills -Xcompiler=-Wall,-Wextra,-fopenmp")
elseif(NOT TAVIK_GPU STREQUAL "emu")
  message(FATAL_ERROR "TAVIK_GPU must be emu or cuda, not ${TAVIK_GPU}")
else()
  find_library(TAVIK_BOOST_CONTEXT NAMES boost_context REQUIRED)
  find_path(TAVIK_BOOST_INCLUDE boost/context/detail/fcontext.hpp REQUIRED)
endif()

if(TAVIK_TSAN)
  if(TAVIK_SANITIZE OR TAVIK_GPU STREQUAL "cuda")
    message(FATAL_ERROR "TAVIK_TSAN builds the emulated device alone, without TAVIK_SANITIZE")
  endif()
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 ${TAVIK_DEBUG_INFO}")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

# CUDA sources of a target: C++ in the emulated backend.
function(tavik_gpu_sources)
  if(TAVIK_GPU STREQUAL "emu")
    foreach(f IN LISTS ARGN)
      if(f MATCHES "\\.cu$")
        set_source_files_properties(${f} PROPERTIES LANGUAGE CXX)
      endif()
    endforeach()
  endif()
endfunction()

# The device runtime under the GPU layer.
function(tavik_gpu_backend target)
  if(TAVIK_GPU STREQUAL "cuda")
    target_compile_definitions(${target} PUBLIC TAVIK_GPU_CUDA=1)
    target_link_libraries(${target} PUBLIC CUDA::cudart_static CUDA::cufft)
  else()
    file(GLOB host_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/cuda_host/*.cpp)
    add_library(tavik_cuda_host STATIC ${host_srcs})
    target_include_directories(tavik_cuda_host PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${TAVIK_BOOST_INCLUDE})
    # its FFT plans run on FFTW (single and double precision)
    target_link_libraries(tavik_cuda_host PUBLIC ${TAVIK_BOOST_CONTEXT} Threads::Threads PkgConfig::FFTW3F PkgConfig::FFTW3)
    if(TAVIK_TSAN)
      # declares its fibers and orders to ThreadSanitizer instead of being instrumented
      target_compile_options(tavik_cuda_host PRIVATE -fno-sanitize=thread)
      target_compile_definitions(tavik_cuda_host PRIVATE TAVIK_EMU_TSAN=1)
    endif()
    target_link_libraries(${target} PUBLIC tavik_cuda_host)
  endif()
endfunction()

# Under ThreadSanitizer: kernels with races a device does not order (a missing barrier, a
# non-atomic sum across blocks) must be reported at their line.
function(tavik_gpu_race_tests)
  if(TAVIK_TSAN AND TARGET test_gpu_emu)
    foreach(race IN ITEMS barrier sum)
      add_test(NAME gpu_race_reported_${race} COMMAND test_gpu_emu --gtest_filter=Faults.RacesAreReported)
      set_tests_properties(gpu_race_reported_${race} PROPERTIES LABELS gpu
        PASS_REGULAR_EXPRESSION "ThreadSanitizer: data race .*kernels.cu"
        ENVIRONMENT "TAVIK_RUN_RACES=${race};TSAN_OPTIONS=halt_on_error=1")
    endforeach()
  endif()
endfunction()
