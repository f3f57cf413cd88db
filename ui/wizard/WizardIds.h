// The window ids of the configuration wizard and its pages. Ids are unique within a page,
// not across pages: a page finds its controls by id among its own windows, so two pages
// may give one number to different controls (the two image pages' second compression
// button, the password fields of the two security pages).
#pragma once

namespace Orvane {

enum WizardControlId : int {
    // The wizard itself: its page events are bound to this id.
    ID_WIZARD = 10004,

    // Usage page: one radio button per usage.
    ID_USAGE_SMALLEST = 10000,
    ID_USAGE_SCREEN = 10001,
    ID_USAGE_EMAIL = 10002,
    ID_USAGE_WEB = 10003,
    ID_USAGE_PRINT = 10005,
    ID_USAGE_KEEP_QUALITY = 10024,

    // Viewer page: one check box per viewer.
    ID_VIEWER_TIGER = 10007,
    ID_VIEWER_PANTHER = 10008,
    ID_VIEWER_IPHONE = 10009,
    ID_VIEWER_ACROBAT_FIVE = 10010,
    ID_VIEWER_ACROBAT_SIX = 10011,
    ID_VIEWER_ACROBAT_SEVEN = 10025,

    // Image pages: the resolution radio buttons (both pages).
    ID_RESOLUTION_UNCHANGED = 10018,
    ID_RESOLUTION_72 = 10020,
    ID_RESOLUTION_96 = 10021,
    ID_RESOLUTION_150 = 10022,
    ID_RESOLUTION_200 = 10045,
    ID_RESOLUTION_300 = 10038,
    // The hidden button that keeps a stored resolution no fixed button shows.
    ID_RESOLUTION_KEEP = 10064,
    // Image pages: the compression radio buttons, numbered from ID_COMPRESSION_FLATE in the
    // order a page shows them (one per codec the codec table marks for the page, up to
    // ID_COMPRESSION_LAST). The second button is JPEG on the colour page and CCITT G4 on the
    // monochrome page.
    ID_COMPRESSION_FLATE = 10046,
    ID_COMPRESSION_JPEG = 10047,
    ID_COMPRESSION_CCITT = 10047,
    ID_COMPRESSION_JPX = 10048,
    ID_COMPRESSION_LAST = 10059,
    // Colour page: the JPEG quality.
    ID_QUALITY_SLIDER = 10060,
    ID_QUALITY_CHOICE = 10062,

    // Fonts, text and misc page: one check box per removal flag.
    ID_REMOVE_PIECE_INFO = 10054,
    ID_REMOVE_METADATA = 10055,
    ID_REMOVE_STRUCTURE = 10056,
    ID_REMOVE_BASE14_FONTS = 10057,

    // Security pages. Basic: the No/Yes question and its two explanatory texts; advanced:
    // the "Secure PDF" box, the password's text and the key length (compatibility).
    ID_PROTECT_NO = 10027,
    ID_PROTECT_YES = 10028,
    ID_PASSWORD_LABEL = 10043,
    ID_PROTECTION_LABEL = 10044,
    ID_SECURE = 10063,
    ID_SECURE_PASSWORD_LABEL = 10061,
    ID_KEY_40_BITS = 10049,
    ID_KEY_128_BITS = 10050,
    // Both security pages.
    ID_PASSWORD = 10029,
    ID_NO_CHANGES = 10030,
    ID_NO_EXTRACTION = 10031,
    ID_NO_PRINTING = 10032,
    ID_REQUIRE_OPEN_PASSWORD = 10033,
    ID_OPEN_PASSWORD = 10034,

    // File output page.
    ID_SAVE_BESIDE_SOURCE = 10013,
    ID_SAVE_IN_FOLDER = 10014,
    ID_OVERWRITE_ORIGINAL = 10015,
    ID_OUTPUT_FOLDER = 10035,
    ID_ADD_SUFFIX = 10036,
    ID_SUFFIX = 10037,

    // Description page.
    ID_NAME = 10019,
    ID_ICON_BITMAP = 10039,
    ID_ICON_GROUPS = 10040,
    ID_ICONS = 10041,
    ID_DESCRIPTION = 10042,
    ID_ADD_ICON = 10051,
};

}  // namespace Orvane
