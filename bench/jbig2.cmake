# Our JBIG2 decoder beside jbig2dec (run as a program on the same files).
if(TARGET kompax_pdfgraphics)
  add_executable(jbig2_bench ${CMAKE_CURRENT_SOURCE_DIR}/JBIG2Bench.cpp)
  target_link_libraries(jbig2_bench PRIVATE kompax_pdfgraphics benchmark::benchmark)
  target_compile_definitions(jbig2_bench PRIVATE
    KOMPAX_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
endif()
