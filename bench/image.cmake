# Resampling and image encoding beside ImageMagick, cjpeg, bare libjpeg, opj_compress and
# tiffcp, each run by its full path or name from the same program.
find_package(JPEG)
find_package(TIFF)
if(JPEG_FOUND AND TIFF_FOUND AND TARGET kompax_engine)
  add_executable(image_bench ${CMAKE_CURRENT_SOURCE_DIR}/ImageBench.cpp)
  target_link_libraries(image_bench PRIVATE kompax_engine kompax_scale JPEG::JPEG TIFF::TIFF
    benchmark::benchmark)
endif()
