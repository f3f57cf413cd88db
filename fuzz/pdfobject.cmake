# Ownership of objects, arrays and dictionaries under arbitrary operation sequences.
kompax_fuzz_target(fuzz_pdfobject_ops ${CMAKE_CURRENT_SOURCE_DIR}/PdfObjectOpsFuzz.cpp
                   DEPS kompax_pdfcore)
