# The image resampler with geometry, depths and filters from the input.
kompax_fuzz_target(fuzz_scale ${CMAKE_CURRENT_SOURCE_DIR}/ScaleFuzz.cpp DEPS kompax_scale)
