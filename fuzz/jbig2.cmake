# The JBIG2 decoder (with the MQ decoder under it), driven directly.
kompax_fuzz_target(fuzz_jbig2 ${CMAKE_CURRENT_SOURCE_DIR}/JBIG2Fuzz.cpp DEPS kompax_pdfgraphics)
