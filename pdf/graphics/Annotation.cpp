/*
 * Reads a page's annotation dictionaries, decides which are drawn, and draws each one's appearance
 * stream, with a border for Link annotations. AnnotationList keeps the annotations that have a
 * usable Rect. When the form's NeedAppearances is true, it walks the field tree and asks each
 * matching widget to rebuild its appearance. GenerateFieldAppearance writes content operators into
 * appearBuf_ in this order: background, border, then button, text or choice content.
 * SetAppearanceStream then wraps the buffer as a stream that replaces appearance_, so later Draw
 * calls show the generated content. Field entries are looked up through the Parent chain, falling
 * back to the form dictionary.
 */
#include "pdf/graphics/Annotation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "pdf/core/CrossRefTable.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/Mem.h"
#include "pdf/core/MemStream.h"
#include "pdf/core/OptionalContent.h"
#include "pdf/core/PdfArray.h"
#include "pdf/core/PdfDict.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/graphics/ContentInterpreter.h"
#include "pdf/graphics/GfxFont.h"
#include "pdf/graphics/ScopedObject.h"

namespace {

// The numbers of a dash array; non-numbers count as 1.
std::vector<double> ReadDash(PdfObject* array) {
    std::vector<double> dash;
    // Example: a dash array [3 x 2], where x is not a number, gives {3, 1, 2}.
    const int n = array->ArrayGetLength();
    for (int i = 0; i < n; ++i) {
        ScopedObject item;
        array->ArrayGet(i, item.get());
        dash.push_back(item->IsNumber() ? item->GetNumber() : 1.0);
    }
    return dash;
}

}  // namespace

Annotation::Annotation(PdfDocument* document, PdfDict* dict, int num, int gen)
    : document_(document), table_(document ? document->GetXRef() : nullptr), num_(num), gen_(gen) {
    // Every object member starts Null, so the destructor can free each one on every path through
    // this constructor.
    appearance_.InitNull();
    optionalContent_.InitNull();
    dict_.InitDictFrom(dict);
    colour_.InitNull();

    ScopedObject subtype;
    dict->Lookup("Subtype", subtype.get());
    if (subtype->IsName()) subtype_.reset(ByteString::CreateFromCString(subtype->GetName()));

    ScopedObject rect;
    dict->Lookup("Rect", rect.get());
    // A Rect entry that is not a number keeps the member's earlier value. Only a Rect array of a
    // length other than 4 marks the annotation bad.
    if (rect->IsArray() && rect->ArrayGetLength() == 4) {
        double* values[] = {&xMin_, &yMin_, &xMax_, &yMax_};
        for (int i = 0; i < 4; ++i) {
            ScopedObject v;
            rect->ArrayGet(i, v.get());
            if (v->IsNumber()) *values[i] = v->GetNumber();
        }
        // The box is put in order: Rect [100 50 0 0] becomes xMin 0, yMin 0, xMax 100, yMax 50.
        if (xMin_ > xMax_) std::swap(xMin_, xMax_);
        if (yMin_ > yMax_) std::swap(yMin_, yMax_);
    } else {
        ReportLibraryError(errSyntaxError, -1, "Bad bounding box for annotation");
        // AnnotationList drops an annotation whose ok_ is false.
        ok_ = false;
    }

    ScopedObject flags;
    dict->Lookup("F", flags.get());
    if (flags->IsInt()) flags_ = flags->GetInt();

    ScopedObject bs;
    dict->Lookup("BS", bs.get());
    // A BS dictionary takes the place of the Border array. An unknown S name keeps the default
    // border type.
    if (bs->IsDict()) {
        ScopedObject s;
        bs->DictLookup("S", s.get());
        if (s->IsName("D")) {
            border_.type = annotBorderDashed;
        } else if (s->IsName("B")) {
            border_.type = annotBorderBeveled;
        } else if (s->IsName("I")) {
            border_.type = annotBorderInset;
        } else if (s->IsName("U")) {
            border_.type = annotBorderUnderlined;
        }
        ScopedObject w;
        bs->DictLookup("W", w.get());
        if (w->IsNumber()) border_.width = w->GetNumber();
        ScopedObject d;
        bs->DictLookup("D", d.get());
        if (d->IsArray()) border_.dash = ReadDash(d.get());
    } else {
        ScopedObject border;
        dict->Lookup("Border", border.get());
        // In a Border array the third element is the width and the fourth the dash pattern.
        if (border->IsArray() && border->ArrayGetLength() >= 3) {
            ScopedObject w;
            border->ArrayGet(2, w.get());
            if (w->IsNumber()) border_.width = w->GetNumber();
            if (border->ArrayGetLength() >= 4) {
                ScopedObject d;
                border->ArrayGet(3, d.get());
                if (d->IsArray()) {
                    border_.type = annotBorderDashed;
                    border_.dash = ReadDash(d.get());
                } else {
                    // A fourth element that is not an array sets the width to 0, so no border is
                    // drawn.
                    border_.width = 0;
                }
            }
        }
    }

    ScopedObject colour;
    dict->Lookup("C", colour.get());
    // Only a three-number C array sets the border's RGB. The raw C object is kept in colour_
    // whatever it holds.
    if (colour->IsArray() && colour->ArrayGetLength() == 3) {
        double* values[] = {&border_.r, &border_.g, &border_.b};
        for (int i = 0; i < 3; ++i) {
            ScopedObject v;
            colour->ArrayGet(i, v.get());
            if (v->IsNumber()) *values[i] = v->GetNumber();
        }
    }

    ScopedObject ap;
    dict->Lookup("AP", ap.get());
    ScopedObject as;
    dict->Lookup("AS", as.get());
    // The state comes from AS, else from the only key of a one-entry N dictionary, else it is
    // "Off".
    if (as->IsName()) {
        appearanceState_.reset(ByteString::CreateFromCString(as->GetName()));
    } else if (ap->IsDict()) {
        ScopedObject normal;
        ap->DictLookup("N", normal.get());
        if (normal->IsDict() && normal->DictGetLength() == 1)
            appearanceState_.reset(ByteString::CreateFromCString(normal->DictKeyAt(0)));
    }
    if (!appearanceState_) appearanceState_.reset(ByteString::CreateFromCString("Off"));

    if (ap->IsDict()) {
        ScopedObject normal;
        ap->DictLookup("N", normal.get());
        if (normal->IsDict()) {
            ScopedObject state;
            // Only a reference is kept, and it is fetched at each Draw. A stream written inline
            // leaves appearance_ null.
            normal->DictLookupNoFetch(appearanceState_->GetCString(), state.get());
            if (state->IsRef()) state->Copy(&appearance_);
        } else {
            ScopedObject normalRef;
            ap->DictLookupNoFetch("N", normalRef.get());
            if (normalRef->IsRef()) normalRef->Copy(&appearance_);
        }
    }

    // The text entries when they are strings, C as it is.
    const std::pair<const char*, std::unique_ptr<ByteString>*> texts[] = {
        {"Contents", &contents_}, {"T", &title_},         {"M", &modified_},
        {"NM", &uniqueName_},     {"RC", &richContents_},
    };
    for (const auto& [key, field] : texts) {
        ScopedObject v;
        dict->Lookup(key, v.get());
        // A text entry that is not a string leaves its field null.
        if (v->IsString()) field->reset(ByteString::CreateCopy(v->GetString()));
    }
    colour->Copy(&colour_);

    // OC is kept unfetched and handed as is to the optional-content visibility check.
    dict->LookupNoFetch("OC", &optionalContent_);
}

Annotation::~Annotation() {
    appearance_.Free();
    optionalContent_.Free();
    dict_.Free();
    colour_.Free();
}

bool Annotation::IsDrawn(bool printing) {
    // Hidden never draws. Printing needs the print flag. Viewing is refused by the NoView flag.
    if (flags_ & kFlagHidden) return false;
    if (printing && !(flags_ & kFlagPrint)) return false;
    if (!printing && (flags_ & kFlagNoView)) return false;
    if (!optionalContent_.IsNull() && document_) {
        if (OptionalContent* oc = document_->GetOptionalContent()) {
            bool visible = true;
            // When CheckVisibility cannot decide, it returns false and the annotation is drawn.
            if (oc->CheckVisibility(&optionalContent_, &visible) && !visible) return false;
        }
    }
    return true;
}

void Annotation::Draw(ContentInterpreter* interp, bool printing) {
    if (!IsDrawn(printing)) return;
    ScopedObject appearance;
    // The appearance is fetched at each draw, so a stream set by SetAppearanceStream is used at
    // once.
    appearance_.Fetch(table_, appearance.get());
    interp->DrawAnnotation(appearance.get(), xMin_, yMin_, xMax_, yMax_);
    // Only Link annotations get a border drawn after their appearance.
    if (!subtype_ || subtype_->CompareCString("Link") != 0) return;
    // A box of zero width or height gets no border.
    if (xMin_ == xMax_ || yMin_ == yMax_) return;
    // An appearance with an unusable box stops the drawing before the border too.
    if (appearance->IsStream()) {
        ScopedObject box;
        if (PdfDict* dict = appearance->StreamGetDict()) dict->Lookup("BBox", box.get());
        if (!box->IsArray()) return;
    }
    const double rgb[3] = {border_.r, border_.g, border_.b};
    // A dashed style with an empty dash array is drawn solid.
    const bool dashed = border_.type == annotBorderDashed && !border_.dash.empty();
    interp->DrawAnnotationBorder(rgb, border_.width, dashed ? &border_.dash : nullptr,
                                 border_.type == annotBorderUnderlined, xMin_, yMin_, xMax_, yMax_);
}

AnnotationList::AnnotationList(PdfDocument* document, PdfObject* annots) {
    if (!annots->IsArray()) return;
    const int n = annots->ArrayGetLength();
    for (int i = 0; i < n; ++i) {
        ScopedObject ref, dict;
        // The unfetched entry gives the reference numbers FindByReference matches. Annotations
        // written inline get -1 and -1.
        annots->ArrayGetNoFetch(i, ref.get());
        annots->ArrayGet(i, dict.get());
        if (!dict->IsDict()) continue;
        const int num = ref->IsRef() ? ref->GetRefNum() : -1;
        const int gen = ref->IsRef() ? ref->GetRefGen() : -1;
        auto annotation = std::make_unique<Annotation>(document, dict->GetDict(), num, gen);
        if (annotation->IsOk()) annotations_.push_back(std::move(annotation));
    }
}

AnnotationList::~AnnotationList() = default;

Annotation* AnnotationList::FindByReference(int num, int gen) {
    for (auto& a : annotations_) {
        // The first match wins, so among annotations written inline (all -1/-1) only the first can
        // be found.
        if (a->GetNum() == num && a->GetGen() == gen) return a.get();
    }
    return nullptr;
}

// Form-field appearances.

namespace {

// Control-point distance, as a fraction of the radius, that makes a cubic Bézier approximate a
// quarter circle.
constexpr double kBezierCircle = 0.55228475;
constexpr int kMaxFieldDepth = 64;      // Parent chains and Kids trees
constexpr int kMaxFieldNodes = 100000;  // nodes scanned per list
constexpr int kMaxListOptions = 10000;

bool IsPdfSpace(char c) {
    // NUL counts as a separator too, so a DA string with embedded zero bytes still splits into
    // words.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

std::vector<std::string> SplitWords(const ByteString* da) {
    std::vector<std::string> words;
    if (!da) return words;
    std::string word;
    for (int i = 0; i < da->GetLength(); ++i) {
        char c = da->GetChar(i);
        if (IsPdfSpace(c)) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// A number word of a DA string, whatever the process locale; 0 when it is none.
double WordNumber(const std::string& word) {
    double v = 0;
    const char* begin = word.data();
    // std::from_chars does not accept a leading '+', so it is skipped first. "+12" gives 12, "12x"
    // gives 12, and "abc" gives 0.
    if (!word.empty() && word[0] == '+') ++begin;
    auto r = std::from_chars(begin, word.data() + word.size(), v);
    return r.ec == std::errc() ? v : 0;
}

std::string Fixed2(double v) {
    // Two decimals, as in "12.50". The DA words and the positions are written this way.
    std::unique_ptr<ByteString> s(ByteString::Format("{0:.2f}", v));
    return std::string(s->GetCString(), size_t(s->GetLength()));
}

// The width of one byte at the given size.
double CharWidth(GfxFont* font, char c, double size) {
    // With no font or a composite font, every byte is taken as half the size wide.
    if (!font || font->IsComposite()) return 0.5 * size;
    uint32_t code = 0, unicode[8];
    int count = 0;
    double dx = 0, dy = 0, ox = 0, oy = 0;
    // Decoding the byte gives its advance at size 1, which is scaled by size.
    font->DecodeNextChar(&c, 1, &code, unicode, 8, &count, &dx, &dy, &ox, &oy);
    return dx * size;
}

double TextWidth(GfxFont* font, const ByteString& text, int begin, int end, double size) {
    double w = 0;
    for (int i = begin; i < end; ++i) w += CharWidth(font, text.GetChar(i), size);
    return w;
}

// One line of text from start: [start, *end) is shown; *next is where the next
// line starts.
void LayoutLine(GfxFont* font, const ByteString& text, int start, double limit, double size,
                int* end, int* next, double* width) {
    const int n = text.GetLength();
    int j = start;
    double w = 0;
    bool passed = false;
    while (j < n && text.GetChar(j) != '\r' && text.GetChar(j) != '\n') {
        w += CharWidth(font, text.GetChar(j), size);
        // The character that first pushes the width past limit is not shown. j stops on it.
        if (w > limit) {
            passed = true;
            break;
        }
        ++j;
    }
    int e = j;
    if (passed) {
        int k = j;
        while (k > start && text.GetChar(k) != ' ') --k;
        if (k > start) {
            e = k;
            while (e > start && text.GetChar(e - 1) == ' ') --e;
            // When only spaces come before the break, the line keeps those spaces rather than
            // being empty.
            if (e == start) e = k;
        } else {
            // With no space to break at, the line keeps at least one character, so layout always
            // moves forward.
            e = start + 1;
        }
    }
    int nx = e;
    while (nx < n && text.GetChar(nx) == ' ') ++nx;
    if (nx < n && text.GetChar(nx) == '\r') ++nx;
    if (nx < n && text.GetChar(nx) == '\n') ++nx;
    *end = e;
    *next = nx;
    *width = TextWidth(font, text, start, e, size);
}

// A field's default appearance (its DA string) as text and list-box drawing use it: the
// string's words, where its last Tf and Tm operators' operands are, and the font and size the
// Tf names. The drawing writes its chosen size and text position into those operands and the
// words into the appearance.
class FieldDefaultAppearance {
public:
    // Reports a missing Tf, a font word that is not a name and a font the dictionary lacks;
    // drawing then goes on without a font. forceZapf makes the Tf's font /ZaDb (check marks).
    FieldDefaultAppearance(const ByteString* da, FontDictionary* fonts, bool forceZapf)
        : words_(SplitWords(da)) {
        for (int i = 0; i < int(words_.size()); ++i) {
            // The last Tf and Tm win. tfPos_ indexes the font name two words before Tf, and tmPos_
            // the first of Tm's six operands.
            if (i >= 2 && words_[size_t(i)] == "Tf") tfPos_ = i - 2;
            if (i >= 6 && words_[size_t(i)] == "Tm") tmPos_ = i - 6;
        }
        // A Tf font name is replaced only when a Tf exists, so forceZapf does nothing without one.
        if (forceZapf && tfPos_ >= 0 && words_[size_t(tfPos_)] != "/ZaDb") {
            words_[size_t(tfPos_)] = "/ZaDb";
        }
        if (tfPos_ < 0) {
            ReportLibraryError(errSyntaxError, -1, "Missing 'Tf' operator in field's DA string");
            return;
        }
        const std::string& name = words_[size_t(tfPos_)];
        if (name.empty() || name[0] != '/') {
            ReportLibraryError(errSyntaxError, -1,
                               "Invalid font name in 'Tf' operator in field's DA string");
        } else if (!fonts || !(font_ = fonts->Lookup(name.c_str() + 1))) {
            ReportLibraryError(errSyntaxError, -1, "Unknown font in field's DA string");
        }
        // The word after the font name is the size. A word that is not a number gives 0, which
        // asks the drawing to choose the size.
        fontSize_ = WordNumber(words_[size_t(tfPos_) + 1]);
    }

    GfxFont* Font() const { return font_; }
    // The Tf's size; 0 (also without a Tf) leaves the size to the drawing.
    double FontSize() const { return fontSize_; }
    void SetFontSize(double size) {
        fontSize_ = size;
        // The Tf size word is rewritten, so the DA text written out names the size that was
        // chosen.
        if (tfPos_ >= 0) words_[size_t(tfPos_) + 1] = Fixed2(size);
    }

    // The words, each followed by a blank, with the text matrix's position (x, y) in the Tm's
    // operands; without a Tm, a matrix line at (x, y) after them.
    void Append(ByteString* out, const std::string& x, const std::string& y) {
        if (tmPos_ >= 0) {
            // Tm's fifth and sixth operands are its translation, which receives the text position.
            words_[size_t(tmPos_) + 4] = x;
            words_[size_t(tmPos_) + 5] = y;
        }
        for (const auto& word : words_) {
            out->AppendBytes(word.data(), int(word.size()));
            out->AppendChar(' ');
        }
        if (tmPos_ < 0) {
            // Without a Tm, an identity matrix moved to (x, y) is written after the DA words.
            out->AppendCString("1 0 0 1 ");
            out->AppendBytes(x.data(), int(x.size()));
            out->AppendChar(' ');
            out->AppendBytes(y.data(), int(y.size()));
            out->AppendCString(" Tm\n");
        }
    }

private:
    std::vector<std::string> words_;
    int tfPos_ = -1;
    int tmPos_ = -1;
    GfxFont* font_ = nullptr;
    double fontSize_ = 0;
};

}  // namespace

void Annotation::LookupFieldEntry(PdfDict* field, PdfDict* acroForm, const char* key,
                                  PdfObject* out) {
    // out starts Null, so a key found nowhere comes back Null.
    out->InitNull();
    ScopedObject holder;
    PdfDict* dict = field;
    // At most kMaxFieldDepth dictionaries are searched, so a Parent chain that loops still ends.
    for (int depth = 0; dict && depth < kMaxFieldDepth; ++depth) {
        dict->Lookup(key, out);
        if (!out->IsNull()) return;
        ScopedObject parent;
        dict->Lookup("Parent", parent.get());
        if (!parent->IsDict()) break;
        // The parent is copied into holder, which keeps its dictionary alive while dict points
        // into it.
        parent->Copy(holder.Reset());
        dict = holder->GetDict();
    }
    if (acroForm) {
        // A key not found in the chain is looked up in the form dictionary, after the Null left in
        // out is freed.
        out->Free();
        acroForm->Lookup(key, out);
    }
}

void Annotation::AppendString(const ByteString& text) {
    appearBuf_->AppendChar('(');
    for (int i = 0; i < text.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text.GetChar(i));
        // Example: "a(b" becomes "(a\(b". The closing parenthesis is left to callers, which append
        // ") Tj".
        if (c == '(' || c == ')' || c == '\\') {
            appearBuf_->AppendChar('\\');
            appearBuf_->AppendChar(char(c));
        } else if (c < 32 || c > 127) {
            // Bytes below 32 and above 127 become three-digit octal escapes: a line feed (10)
            // becomes "\012".
            appearBuf_->AppendFormat("\\{0:03o}", unsigned(c));
        } else {
            appearBuf_->AppendChar(char(c));
        }
    }
}

void Annotation::SetColour(PdfObject* array, bool fill, int adjust) {
    double c[4] = {0, 0, 0, 0};
    // The number of components picks the operator: 4 gives CMYK, 3 gives RGB, and anything else
    // gives gray from the first value (0 when empty).
    const int n = std::min(array->ArrayGetLength(), 4);
    for (int i = 0; i < n; ++i) {
        ScopedObject item;
        array->ArrayGet(i, item.get());
        c[i] = item->IsNumber() ? item->GetNumber() : 0;
    }
    // CMYK grows darker as values rise, so the sign of adjust flips. Then adjust > 0 moves each
    // value halfway to 1 (0.4 to 0.7), and adjust < 0 halves it (0.4 to 0.2).
    if (n == 4) adjust = -adjust;
    for (int i = 0; i < n; ++i) {
        if (adjust > 0) c[i] = 0.5 * c[i] + 0.5;
        if (adjust < 0) c[i] = 0.5 * c[i];
    }
    if (n == 4) {
        appearBuf_->AppendFormat("{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:c}\n", c[0], c[1], c[2], c[3],
                                 fill ? 'k' : 'K');
    } else if (n == 3) {
        appearBuf_->AppendFormat("{0:.2f} {1:.2f} {2:.2f} {3:s}\n", c[0], c[1], c[2],
                                 fill ? "rg" : "RG");
    } else {
        appearBuf_->AppendFormat("{0:.2f} {1:c}\n", c[0], fill ? 'g' : 'G');
    }
}

void Annotation::DrawCircle(double cx, double cy, double r, bool fill) {
    const double k = kBezierCircle * r;
    // Four quarter arcs go counter-clockwise from the rightmost point back to it.
    appearBuf_->AppendFormat("{0:.2f} {1:.2f} m\n", cx + r, cy);
    const char* c = "{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:.2f} {5:.2f} c\n";
    appearBuf_->AppendFormat(c, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    appearBuf_->AppendFormat(c, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    appearBuf_->AppendFormat(c, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    appearBuf_->AppendFormat(c, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    // f fills the path. s closes and strokes it.
    appearBuf_->AppendCString(fill ? "f\n" : "s\n");
}

void Annotation::DrawCircleTopLeft(double cx, double cy, double r) {
    // r2 is each coordinate of the point at 45 degrees. The two arcs run from 45 to 225 degrees
    // through the top left.
    const double r2 = r / std::sqrt(2.0);
    const double a = (1 - kBezierCircle) * r2, b = (1 + kBezierCircle) * r2;
    const char* c = "{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:.2f} {5:.2f} c\n";
    appearBuf_->AppendFormat("{0:.2f} {1:.2f} m\n", cx + r2, cy + r2);
    appearBuf_->AppendFormat(c, cx + a, cy + b, cx - a, cy + b, cx - r2, cy + r2);
    appearBuf_->AppendFormat(c, cx - b, cy + a, cx - b, cy - a, cx - r2, cy - r2);
    appearBuf_->AppendCString("S\n");
}

void Annotation::DrawCircleBottomRight(double cx, double cy, double r) {
    const double r2 = r / std::sqrt(2.0);
    const double a = (1 - kBezierCircle) * r2, b = (1 + kBezierCircle) * r2;
    const char* c = "{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:.2f} {5:.2f} c\n";
    // This half of the circle mirrors DrawCircleTopLeft, from 225 degrees through the bottom right
    // back to 45 degrees.
    appearBuf_->AppendFormat("{0:.2f} {1:.2f} m\n", cx - r2, cy - r2);
    appearBuf_->AppendFormat(c, cx - a, cy - b, cx + a, cy - b, cx + r2, cy - r2);
    appearBuf_->AppendFormat(c, cx + b, cy - a, cx + b, cy + a, cx + r2, cy + r2);
    appearBuf_->AppendCString("S\n");
}

void Annotation::DrawFieldText(const ByteString* textIn, const ByteString* da,
                               FontDictionary* fonts, bool multiline, int comb, int quadding,
                               bool textField, bool forceZapf, int rotation) {
    ByteString text;
    // A leading FE FF marks UTF-16BE text. Each unit above 255 becomes '?', and an odd final byte
    // is dropped.
    if (textIn->GetLength() >= 2 && static_cast<unsigned char>(textIn->GetChar(0)) == 0xfe &&
        static_cast<unsigned char>(textIn->GetChar(1)) == 0xff) {
        for (int i = 2; i + 1 < textIn->GetLength(); i += 2) {
            const int u = (static_cast<unsigned char>(textIn->GetChar(i)) << 8) |
                          static_cast<unsigned char>(textIn->GetChar(i + 1));
            text.AppendChar(u > 255 ? '?' : char(u));
        }
    } else {
        text.AppendString(textIn);
    }
    FieldDefaultAppearance style(da, fonts, forceZapf);
    GfxFont* const font = style.Font();
    double fontSize = style.FontSize();
    const double w = border_.width;
    // Text fields wrap their content in a /Tx marked-content section.
    if (textField) appearBuf_->AppendCString("/Tx BMC\n");
    appearBuf_->AppendCString("q\n");
    const double width = xMax_ - xMin_, height = yMax_ - yMin_;
    double dx = width, dy = height;
    // The content is rotated inside the box. For 90 and 270, dx and dy swap, so layout uses the
    // rotated sides. Any other rotation draws unrotated.
    if (rotation == 90) {
        appearBuf_->AppendFormat("0 1 -1 0 {0:.2f} 0 cm\n", width);
        std::swap(dx, dy);
    } else if (rotation == 180) {
        appearBuf_->AppendFormat("-1 0 0 -1 {0:.2f} {1:.2f} cm\n", width, height);
    } else if (rotation == 270) {
        appearBuf_->AppendFormat("0 -1 1 0 0 {0:.2f} cm\n", height);
        std::swap(dx, dy);
    }
    appearBuf_->AppendCString("BT\n");
    // Quadding 1 centres the line, 2 right-aligns it with a margin of border width plus 2, and
    // anything else left-aligns at w + 2.
    auto xFor = [&](double lineWidth) {
        if (quadding == 1) return (dx - lineWidth) / 2;
        if (quadding == 2) return dx - w - 2 - lineWidth;
        return w + 2;
    };
    const int n = text.GetLength();
    if (multiline) {
        const double limit = dx - 2 * w - 4;
        if (fontSize == 0) {
            double chosen = 1;
            // An automatic size tries 20 down to 2 and takes the first whose lines end at least
            // 0.33 size above the bottom, else 1. Example: height 50 with two lines at size 20
            // ends at 7, which is at least 6.6, so 20 is taken.
            for (double size = 20; size > 1; --size) {
                double y = dy - 3;
                for (int i = 0; i < n;) {
                    int end, next;
                    double lw;
                    LayoutLine(font, text, i, limit, size, &end, &next, &lw);
                    y -= size;
                    i = next;
                }
                if (y >= 0.33 * size) {
                    chosen = size;
                    break;
                }
            }
            fontSize = chosen;
            style.SetFontSize(fontSize);
        }
        const double y = dy - 3;
        // The matrix sits at the top, and each line, the first included, moves down one size by
        // Td. The first baseline is therefore at dy - 3 - fontSize.
        style.Append(appearBuf_.get(), "0", Fixed2(y));
        double xPrev = 0;
        for (int i = 0; i < n;) {
            int end, next;
            double lw;
            LayoutLine(font, text, i, limit, fontSize, &end, &next, &lw);
            const double x = xFor(lw);
            // Td is relative, so only the change from the previous line's x is written.
            appearBuf_->AppendFormat("{0:.2f} {1:.2f} Td\n", x - xPrev, -fontSize);
            xPrev = x;
            std::unique_ptr<ByteString> line(ByteString::CreateFromSubstring(&text, i, end - i));
            AppendString(*line);
            appearBuf_->AppendCString(") Tj\n");
            i = next;
        }
    } else if (comb > 0) {
        // c is the width of one comb cell, inside the border.
        const double c = (dx - 2 * w) / comb;
        if (fontSize == 0) {
            // An automatic size fills one cell: the floor of the smaller of the cell width and the
            // inner height.
            fontSize = std::floor(std::min(c, dy - 2 * w));
            style.SetFontSize(fontSize);
        }
        double x = w + 2;
        // Quadding shifts the text by the unused cells: with MaxLen 10, 4 characters and quadding
        // 1, it starts 3 cells to the right.
        const double empty = double(comb) - n;
        if (quadding == 1) x += 0.5 * empty * c;
        if (quadding == 2) x += empty * c;
        const double y = 0.5 * dy - 0.4 * fontSize;
        style.Append(appearBuf_.get(), Fixed2(x), Fixed2(y));
        for (int i = 0; i < n; ++i) {
            // Every character after the first moves one cell to the right.
            if (i > 0) appearBuf_->AppendFormat("{0:.2f} 0 Td\n", c);
            std::unique_ptr<ByteString> one(ByteString::CreateFromSubstring(&text, i, 1));
            AppendString(*one);
            appearBuf_->AppendCString(") Tj\n");
        }
    } else {
        if (fontSize == 0) {
            // The width at size 1 scales linearly. With dx 104, no border and a width of 5, the
            // limit is 20; a height of 30 keeps it at 20.
            const double w1 = TextWidth(font, text, 0, n, 1);
            double size = dy - 2 * w;
            if (w1 > 0) size = std::min(size, (dx - 4 - 2 * w) / w1);
            fontSize = std::floor(size);
            style.SetFontSize(fontSize);
        }
        const double x = xFor(TextWidth(font, text, 0, n, fontSize));
        // The baseline goes to the middle less 0.4 size, which centres the text vertically.
        const double y = 0.5 * dy - 0.4 * fontSize;
        style.Append(appearBuf_.get(), Fixed2(x), Fixed2(y));
        AppendString(text);
        appearBuf_->AppendCString(") Tj\n");
    }
    appearBuf_->AppendCString("ET\n");
    appearBuf_->AppendCString("Q\n");
    if (textField) appearBuf_->AppendCString("EMC\n");
}

void Annotation::DrawListBox(const std::vector<ByteString>& options,
                             const std::vector<bool>& selected, int top, const ByteString* da,
                             FontDictionary* fonts, int quadding) {
    FieldDefaultAppearance style(da, fonts, false);
    GfxFont* const font = style.Font();
    double fontSize = style.FontSize();
    const double w = border_.width, dx = xMax_ - xMin_, dy = yMax_ - yMin_;
    if (fontSize == 0) {
        double widest = 0;
        for (const auto& o : options)
            widest = std::max(widest, TextWidth(font, o, 0, o.GetLength(), 1));
        double size = dy - 2 * w;
        // An automatic size makes the widest option fit the inner width and is no taller than the
        // inner height.
        if (widest > 0) size = std::min(size, (dx - 4 - 2 * w) / widest);
        fontSize = std::floor(size);
        style.SetFontSize(fontSize);
    }
    // Rows are 1.1 size apart, the first baseline one row below the top.
    double y = dy - 1.1 * fontSize;
    // A negative first option would show options before the first.
    for (size_t i = size_t(std::max(top, 0)); i < options.size(); ++i) {
        appearBuf_->AppendCString("q\n");
        // A selected row gets a black bar behind it, and its text is drawn white by the "1 g"
        // below.
        if (selected[i]) {
            appearBuf_->AppendCString("0 g f\n");
            appearBuf_->AppendFormat("{0:.2f} {1:.2f} {2:.2f} {3:.2f} re f\n", w,
                                     y - 0.2 * fontSize, dx - 2 * w, 1.1 * fontSize);
        }
        appearBuf_->AppendCString("BT\n");
        const double lw = TextWidth(font, options[i], 0, options[i].GetLength(), fontSize);
        const double x = quadding == 1 ? (dx - lw) / 2 : quadding == 2 ? dx - w - 2 - lw : w + 2;
        style.Append(appearBuf_.get(), Fixed2(x), Fixed2(y));
        if (selected[i]) appearBuf_->AppendCString("1 g\n");
        AppendString(options[i]);
        appearBuf_->AppendCString(") Tj\n");
        appearBuf_->AppendCString("ET\n");
        appearBuf_->AppendCString("Q\n");
        y -= 1.1 * fontSize;
    }
}

void Annotation::GenerateFieldAppearance(PdfDict* field, PdfDict* annot, PdfDict* acroForm) {
    // Only Widget annotations get a generated appearance.
    if (!subtype_ || subtype_->CompareCString("Widget") != 0) return;
    const double w = border_.width, dx = xMax_ - xMin_, dy = yMax_ - yMin_;
    appearance_.Free();  // it may read the buffer replaced here
    appearance_.InitNull();
    // Each call starts from an empty buffer. The earlier stream was released first, because it may
    // read the buffer.
    appearBuf_.reset(ByteString::CreateEmpty());

    // The appearance characteristics: background, border colour and caption.
    ScopedObject mk;
    annot->Lookup("MK", mk.get());
    ScopedObject bg, bc;
    if (mk->IsDict()) {
        mk->DictLookup("BG", bg.get());
        mk->DictLookup("BC", bc.get());
        if (bg->IsArray() && bg->ArrayGetLength() > 0) {
            SetColour(bg.get(), true, 0);
            // The background fills the whole widget before the border and content are drawn over
            // it.
            appearBuf_->AppendFormat("0 0 {0:.2f} {1:.2f} re f\n", dx, dy);
        }
    }
    ScopedObject ft, ffObj;
    LookupFieldEntry(field, acroForm, "FT", ft.get());
    LookupFieldEntry(field, acroForm, "Ff", ffObj.get());
    const int ff = ffObj->IsInt() ? ffObj->GetInt() : 0;
    const bool isButton = ft->IsName("Btn");
    // Within buttons this bit marks a radio button, which decides the round border below.
    const bool radio = isButton && (ff & 0x8000);

    ScopedObject caption;
    if (mk->IsDict()) mk->DictLookup("CA", caption.get());

    // The border takes the border colour, else the background colour.
    if (mk->IsDict() && w > 0) {
        // The border uses BC when it is a non-empty array, else BG.
        PdfObject* colour = (bc->IsArray() && bc->ArrayGetLength() > 0) ? bc.get() : bg.get();
        if (colour->IsArray() && colour->ArrayGetLength() > 0) {
            // Only a radio button without a string caption gets a round border.
            DrawFieldBorder(colour, radio && !caption->IsString());
        }
    }

    // The text's resources and default appearance, the field's own or the form's.
    ScopedObject dr, da, rot;
    LookupFieldEntry(field, acroForm, "DR", dr.get());
    std::unique_ptr<FontDictionary> fonts;
    if (dr->IsDict()) {
        ScopedObject fontDict;
        dr->DictLookup("Font", fontDict.get());
        // The DR Font dictionary supplies the fonts named by the DA string's Tf.
        if (fontDict->IsDict())
            fonts = std::make_unique<FontDictionary>(table_, nullptr, fontDict->GetDict());
    }
    LookupFieldEntry(field, acroForm, "DA", da.get());
    if (da->IsNull() && acroForm) acroForm->Lookup("DA", da.Reset());
    FieldTextStyle style;
    style.da = da->IsString() ? da->GetString() : nullptr;
    style.fonts = fonts.get();
    // MK's R entry gives the rotation DrawFieldText applies.
    if (mk->IsDict() && mk->DictLookup("R", rot.get())->IsInt()) style.rotation = rot->GetInt();

    if (isButton) {
        const ByteString* cap = caption->IsString() ? caption->GetString() : nullptr;
        DrawButtonField(field, acroForm, ff, cap, bc.get(), style);
    } else if (ft->IsName("Tx")) {
        DrawTextField(field, acroForm, ff, style);
    } else if (ft->IsName("Ch")) {
        DrawChoiceField(field, acroForm, ff, style);
    } else if (!ft->IsName("Sig")) {
        // Signature fields draw no content, but still get a stream.
        ReportLibraryError(errSyntaxError, -1, "Unknown field type");
    }

    // The stream is always set, even with nothing drawn, so the widget's appearance is replaced on
    // every call.
    SetAppearanceStream(dr.get());
}

// The border by its style: a circle for a radio button without a caption, else a rectangle
// inside which the field's content is clipped.
void Annotation::DrawFieldBorder(PdfObject* colour, bool round) {
    const double w = border_.width, dx = xMax_ - xMin_, dy = yMax_ - yMin_;
    auto dashes = [&]() {
        appearBuf_->AppendCString("[");
        for (double d : border_.dash) appearBuf_->AppendFormat(" {0:.2f}", d);
        appearBuf_->AppendCString("] 0 d\n");
    };
    if (round) {
        // The radius is half the shorter side. The stroke is drawn half a width inside so it stays
        // within the box.
        const double r = 0.5 * std::min(dx, dy);
        switch (border_.type) {
            case annotBorderDashed:
            case annotBorderSolid:
            case annotBorderUnderlined:
                if (border_.type == annotBorderDashed) dashes();
                appearBuf_->AppendFormat("{0:.2f} w\n", w);
                SetColour(colour, false, 0);
                DrawCircle(0.5 * dx, 0.5 * dy, r - 0.5 * w, false);
                break;
            case annotBorderBeveled:
            case annotBorderInset:
                // Beveled and inset circles draw a thin outer ring, then a lighter and a darker
                // half arc. Beveled lights the top left, and inset darkens it.
                appearBuf_->AppendFormat("{0:.2f} w\n", 0.5 * w);
                SetColour(colour, false, 0);
                DrawCircle(0.5 * dx, 0.5 * dy, r - 0.25 * w, false);
                SetColour(colour, false, border_.type == annotBorderBeveled ? 1 : -1);
                DrawCircleTopLeft(0.5 * dx, 0.5 * dy, r - 0.75 * w);
                SetColour(colour, false, border_.type == annotBorderBeveled ? -1 : 1);
                DrawCircleBottomRight(0.5 * dx, 0.5 * dy, r - 0.75 * w);
                break;
        }
        return;
    }
    switch (border_.type) {
        case annotBorderDashed:
        case annotBorderSolid:
            if (border_.type == annotBorderDashed) dashes();
            appearBuf_->AppendFormat("{0:.2f} w\n", w);
            SetColour(colour, false, 0);
            // The rectangle is inset by half the width, so the whole stroke lies inside the
            // widget.
            appearBuf_->AppendFormat("{0:.2f} {0:.2f} {1:.2f} {2:.2f} re s\n", 0.5 * w, dx - w,
                                     dy - w);
            break;
        case annotBorderUnderlined:
            appearBuf_->AppendFormat("{0:.2f} w\n", w);
            SetColour(colour, false, 0);
            // An underlined border is a single line along the bottom edge.
            appearBuf_->AppendFormat("0 0 m {0:.2f} 0 l s\n", dx);
            break;
        case annotBorderBeveled:
        case annotBorderInset: {
            const bool bevel = border_.type == annotBorderBeveled;
            // The first fill is the band along the left and top edges; the second is the band
            // along the bottom and right. Beveled lights the first and darkens the second, and
            // inset does the opposite.
            SetColour(colour, true, bevel ? 1 : -1);
            appearBuf_->AppendCString("0 0 m\n");
            appearBuf_->AppendFormat("0 {0:.2f} l\n", dy);
            appearBuf_->AppendFormat("{0:.2f} {1:.2f} l\n", dx, dy);
            appearBuf_->AppendFormat("{0:.2f} {1:.2f} l\n", dx - w, dy - w);
            appearBuf_->AppendFormat("{0:.2f} {1:.2f} l\n", w, dy - w);
            appearBuf_->AppendFormat("{0:.2f} {0:.2f} l\n", w);
            appearBuf_->AppendCString("f\n");
            SetColour(colour, true, bevel ? -1 : 1);
            appearBuf_->AppendCString("0 0 m\n");
            appearBuf_->AppendFormat("{0:.2f} 0 l\n", dx);
            appearBuf_->AppendFormat("{0:.2f} {1:.2f} l\n", dx, dy);
            appearBuf_->AppendFormat("{0:.2f} {1:.2f} l\n", dx - w, dy - w);
            appearBuf_->AppendFormat("{0:.2f} {1:.2f} l\n", dx - w, w);
            appearBuf_->AppendFormat("{0:.2f} {0:.2f} l\n", w);
            appearBuf_->AppendCString("f\n");
            break;
        }
    }
    // Later content is clipped to the area inside the border. The round case returns earlier and
    // sets no clip.
    appearBuf_->AppendFormat("{0:.2f} {0:.2f} {1:.2f} {2:.2f} re W n\n", w, dx - 2 * w, dy - 2 * w);
}

// A radio button shows its caption, or a dot in the border colour, while its state is the
// field's value; a push button shows its caption; a check box shows its caption, or a check
// mark, unless its value is Off.
void Annotation::DrawButtonField(PdfDict* field, PdfDict* acroForm, int ff,
                                 const ByteString* caption, PdfObject* borderColour,
                                 const FieldTextStyle& style) {
    const double dx = xMax_ - xMin_, dy = yMax_ - yMin_;
    ScopedObject v;
    LookupFieldEntry(field, acroForm, "V", v.get());
    if (ff & 0x8000) {
        // A radio button is drawn only while its appearance state equals the field's V name.
        if (v->IsName() && appearanceState_ &&
            appearanceState_->CompareCString(v->GetName()) == 0) {
            if (caption) {
                // A caption is centred (quadding 1) and drawn in /ZaDb.
                DrawFieldText(caption, style.da, style.fonts, false, 0, 1, false, true,
                              style.rotation);
            } else if (borderColour->IsArray() && borderColour->ArrayGetLength() > 0) {
                SetColour(borderColour, true, 0);
                // The dot's radius is 0.2 times the shorter side.
                DrawCircle(0.5 * dx, 0.5 * dy, 0.2 * std::min(dx, dy), true);
            }
        }
    } else if (ff & 0x10000) {
        if (caption)
            DrawFieldText(caption, style.da, style.fonts, false, 0, 1, false, false,
                          style.rotation);
    } else if (v->IsName() && std::string(v->GetName()) != "Off") {
        // A check box without a caption draws the character "3" in /ZaDb, the check mark.
        ByteString check("3");
        DrawFieldText(caption ? caption : &check, style.da, style.fonts, false, 0, 1, false, true,
                      style.rotation);
    }
}

// A text field shows its value (else its default value), as comb cells when it asks for them.
void Annotation::DrawTextField(PdfDict* field, PdfDict* acroForm, int ff,
                               const FieldTextStyle& style) {
    ScopedObject v, q, maxLen;
    LookupFieldEntry(field, acroForm, "V", v.get());
    // The default value DV is used when V is not a string.
    if (!v->IsString()) LookupFieldEntry(field, acroForm, "DV", v.Reset());
    LookupFieldEntry(field, acroForm, "Q", q.get());
    const int quadding = q->IsInt() ? q->GetInt() : 0;
    int comb = 0;
    // Comb cells are used only with this flag and an integer MaxLen. A MaxLen of 0 or less leaves
    // comb at 0 and takes the single-line path.
    if (ff & 0x1000000) {
        LookupFieldEntry(field, acroForm, "MaxLen", maxLen.get());
        if (maxLen->IsInt()) comb = maxLen->GetInt();
    }
    // With no string value, nothing is drawn. Bit 0x1000 selects multiline layout.
    if (v->IsString())
        DrawFieldText(v->GetString(), style.da, style.fonts, (ff & 0x1000) != 0, comb, quadding,
                      true, false, style.rotation);
}

namespace {

// The texts of a list box's options (bounded in number) and whether the value selects each.
void ReadListOptions(PdfObject* opt, PdfObject* value, std::vector<ByteString>* options,
                     std::vector<bool>* selected) {
    if (!opt->IsArray()) return;
    const int n = std::min(opt->ArrayGetLength(), kMaxListOptions);
    for (int i = 0; i < n; ++i) {
        ScopedObject item, second;
        opt->ArrayGet(i, item.get());
        ByteString text;
        if (item->IsString()) {
            // An option is a string or an [export, display] pair, which shows the display string.
            // Anything else shows as empty text.
            text.AppendString(item->GetString());
        } else if (item->IsArray() && item->ArrayGetLength() == 2 &&
                   item->ArrayGet(1, second.get())->IsString()) {
            text.AppendString(second->GetString());
        }
        bool sel = false;
        if (value->IsString()) {
            // A string value selects the equal options. An array value selects options equal to
            // any of its strings.
            sel = value->GetString()->Compare(&text) == 0;
        } else if (value->IsArray()) {
            for (int j = 0; j < value->ArrayGetLength() && !sel; ++j) {
                ScopedObject e;
                value->ArrayGet(j, e.get());
                sel = e->IsString() && e->GetString()->Compare(&text) == 0;
            }
        }
        options->push_back(text);
        selected->push_back(sel);
    }
}

}  // namespace

// A combo box shows its value; a list box shows its options from the top index, the selected
// ones marked.
void Annotation::DrawChoiceField(PdfDict* field, PdfDict* acroForm, int ff,
                                 const FieldTextStyle& style) {
    ScopedObject q, v;
    LookupFieldEntry(field, acroForm, "Q", q.get());
    const int quadding = q->IsInt() ? q->GetInt() : 0;
    LookupFieldEntry(field, acroForm, "V", v.get());
    // With this flag the field is a combo box and shows only its value.
    if (ff & 0x20000) {
        if (v->IsString())
            DrawFieldText(v->GetString(), style.da, style.fonts, false, 0, quadding, true, false,
                          style.rotation);
        return;
    }
    ScopedObject opt, ti;
    // Opt and TI come from the field dictionary itself, not through the Parent chain.
    field->Lookup("Opt", opt.get());
    std::vector<ByteString> options;
    std::vector<bool> selected;
    ReadListOptions(opt.get(), v.get(), &options, &selected);
    const int top = field->Lookup("TI", ti.get())->IsInt() ? ti->GetInt() : 0;
    DrawListBox(options, selected, top, style.da, style.fonts, quadding);
}

// Wraps the drawn content in a form XObject the size of the widget, with the field's resources.
void Annotation::SetAppearanceStream(PdfObject* resources) {
    const double dx = xMax_ - xMin_, dy = yMax_ - yMin_;
    PdfObject dict;
    dict.InitDict(table_);
    PdfObject length;
    // Length is the byte length of the generated content.
    length.InitInt(appearBuf_->GetLength());
    dict.DictAdd(MemCopyString("Length"), length);
    PdfObject subtype;
    subtype.InitName("Form");
    dict.DictAdd(MemCopyString("Subtype"), subtype);
    PdfObject bbox;
    bbox.InitArray(table_);
    const double box[4] = {0, 0, dx, dy};
    for (double b : box) {
        PdfObject num;
        num.InitReal(b);
        bbox.ArrayAdd(num);
    }
    dict.DictAdd(MemCopyString("BBox"), bbox);
    if (resources->IsDict()) {
        PdfObject copy;
        resources->Copy(&copy);
        dict.DictAdd(MemCopyString("Resources"), copy);
    }
    // The stream reads appearBuf_'s bytes, which is why GenerateFieldAppearance frees appearance_
    // before replacing the buffer.
    appearance_.InitStream(
        new MemStream(appearBuf_->GetCString(), 0, uint32_t(appearBuf_->GetLength()), &dict));
}

void AnnotationList::GenerateFormAppearances(PdfObject* acroForm) {
    if (!acroForm->IsDict()) return;
    ScopedObject need, fields;
    // Appearances are regenerated only when NeedAppearances is the boolean true.
    if (!acroForm->DictLookup("NeedAppearances", need.get())->IsBool() || !need->GetBool()) return;
    if (!acroForm->DictLookup("Fields", fields.get())->IsArray()) return;
    // One node budget is shared by all top-level fields, so the total scan is bounded.
    int budget = kMaxFieldNodes;
    for (int i = 0; i < fields->ArrayGetLength() && budget > 0; ++i) {
        ScopedObject ref, field;
        fields->ArrayGetNoFetch(i, ref.get());
        fields->ArrayGet(i, field.get());
        if (!field->IsDict()) continue;
        ScanField(field->GetDict(), ref->IsRef() ? ref->GetRefNum() : -1,
                  ref->IsRef() ? ref->GetRefGen() : -1, nullptr, acroForm->GetDict(), 0, &budget);
    }
}

void AnnotationList::ScanField(PdfDict* node, int num, int gen, PdfDict* parent, PdfDict* acroForm,
                               int depth, int* budget) {
    // Kids that lead back to an ancestor, or trees deeper or larger than any form
    // has, end here.
    if (depth >= kMaxFieldDepth || --*budget < 0) return;
    ScopedObject kids;
    // A node with Kids is an inner node. Its kids are scanned, and the node itself is not matched
    // to an annotation.
    if (node->Lookup("Kids", kids.get())->IsArray()) {
        for (int i = 0; i < kids->ArrayGetLength() && *budget > 0; ++i) {
            ScopedObject ref, kid;
            kids->ArrayGetNoFetch(i, ref.get());
            kids->ArrayGet(i, kid.get());
            if (!kid->IsDict()) continue;
            ScanField(kid->GetDict(), ref->IsRef() ? ref->GetRefNum() : -1,
                      ref->IsRef() ? ref->GetRefGen() : -1, node, acroForm, depth + 1, budget);
        }
        return;
    }
    Annotation* annotation = FindByReference(num, gen);
    // A leaf matters only when it is an annotation in this list, matched by its reference numbers.
    if (!annotation) return;
    ScopedObject parentEntry;
    node->LookupNoFetch("Parent", parentEntry.get());
    // A top-level node, or one with its own Parent entry, is the field itself. A kid without one
    // takes its field entries from the node above. The node is always the annotation dictionary.
    PdfDict* field = (!parent || !parentEntry->IsNull()) ? node : parent;
    annotation->GenerateFieldAppearance(field, node, acroForm);
}
