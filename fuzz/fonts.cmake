# Font programs and character maps: the CFF and Type 1 parsers (with format
# identification) and CMap and ToUnicode text.
kompax_fuzz_target(fuzz_cff ${CMAKE_CURRENT_SOURCE_DIR}/CffFuzz.cpp DEPS kompax_pdfgraphics)
kompax_fuzz_target(fuzz_type1 ${CMAKE_CURRENT_SOURCE_DIR}/Type1Fuzz.cpp DEPS kompax_pdfgraphics)
kompax_fuzz_target(fuzz_cmap ${CMAKE_CURRENT_SOURCE_DIR}/CMapFuzz.cpp DEPS kompax_pdfcore)
kompax_fuzz_target(fuzz_tounicode ${CMAKE_CURRENT_SOURCE_DIR}/ToUnicodeFuzz.cpp DEPS kompax_pdfcore)
