# Whole documents from hostile bytes: cross-reference tables and streams, object
# streams, the rebuild, decryption, the page tree, optional content and outline.
kompax_fuzz_target(fuzz_document ${CMAKE_CURRENT_SOURCE_DIR}/DocumentFuzz.cpp DEPS kompax_pdfcore)
