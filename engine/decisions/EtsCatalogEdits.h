// The catalog's and the pages' edits that the options ask for: metadata, job tickets, private
// application data (piece info), thumbnails and embedded TrueType font programs are taken out,
// and a page tree that a damaged file left without /Type or /Count is repaired on the way.
// Each edited object is written as its replacement; what an edit takes out goes through the
// run's removal set.
#pragma once

#include "engine/decisions/EtsDecisions.h"
#include "engine/options/EtsOptions.h"
#include "engine/writer/PdfWriter.h"

// True for the names of the thirteen standard fonts other than Symbol, after a subset prefix.
bool ets_is_base14_font(const char* name);

// The catalog's and the pages' removals that the options ask for.
void ets_edit_catalog_and_pages(PdfWriter& writer, EtsOptions& options, EtsRemovalSet& removals);
