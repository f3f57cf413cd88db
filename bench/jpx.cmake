# Our JPEG 2000 decoder beside opj_decompress, run as a program on the same
# files (opj_compress makes them at the first run).
if(TARGET kompax_pdfgraphics)
  add_executable(jpx_bench ${CMAKE_CURRENT_SOURCE_DIR}/JPXBench.cpp)
  target_link_libraries(jpx_bench PRIVATE kompax_pdfgraphics benchmark::benchmark)
endif()
