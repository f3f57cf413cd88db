# The DCT and CCITT fax image decoders, driven directly (not through a chain).
kompax_fuzz_target(fuzz_dct ${CMAKE_CURRENT_SOURCE_DIR}/DCTFuzz.cpp DEPS kompax_pdfcore)
kompax_fuzz_target(fuzz_ccitt ${CMAKE_CURRENT_SOURCE_DIR}/CCITTFuzz.cpp DEPS kompax_pdfcore)
