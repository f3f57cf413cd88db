# Our DCT decoder beside libjpeg-turbo on ~12-megapixel 4:2:0 and 4:4:4 photos.
# libjpeg is linked here only: it encodes the test pictures and is the peer.
find_package(JPEG)
if(JPEG_FOUND AND TARGET kompax_pdfcore)
  add_executable(dct_bench ${CMAKE_CURRENT_SOURCE_DIR}/DCTBench.cpp)
  target_link_libraries(dct_bench PRIVATE kompax_pdfcore benchmark::benchmark JPEG::JPEG)
endif()
