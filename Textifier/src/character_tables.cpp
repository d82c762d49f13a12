// The converter's character tables: HTML 4.01's named character references and the plain-ASCII
// equivalents used when references are not decoded to the real character.
#include "textifier/textifier.h"

namespace textifier {

namespace {

// HTML 4.01 Latin-1 names, U+00A0 to U+00FF in code point order.
constexpr const char* kLatin1[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

struct Named {
    const char* name;
    int32_t code;
};

// HTML 4.01 symbols, mathematical symbols and Greek letters.
constexpr Named kSymbols[] = {
    {"fnof", 402},      {"Alpha", 913},    {"Beta", 914},     {"Gamma", 915},
    {"Delta", 916},     {"Epsilon", 917},  {"Zeta", 918},     {"Eta", 919},
    {"Theta", 920},     {"Iota", 921},     {"Kappa", 922},    {"Lambda", 923},
    {"Mu", 924},        {"Nu", 925},       {"Xi", 926},       {"Omicron", 927},
    {"Pi", 928},        {"Rho", 929},      {"Sigma", 931},    {"Tau", 932},
    {"Upsilon", 933},   {"Phi", 934},      {"Chi", 935},      {"Psi", 936},
    {"Omega", 937},     {"alpha", 945},    {"beta", 946},     {"gamma", 947},
    {"delta", 948},     {"epsilon", 949},  {"zeta", 950},     {"eta", 951},
    {"theta", 952},     {"iota", 953},     {"kappa", 954},    {"lambda", 955},
    {"mu", 956},        {"nu", 957},       {"xi", 958},       {"omicron", 959},
    {"pi", 960},        {"rho", 961},      {"sigmaf", 962},   {"sigma", 963},
    {"tau", 964},       {"upsilon", 965},  {"phi", 966},      {"chi", 967},
    {"psi", 968},       {"omega", 969},    {"thetasym", 977}, {"upsih", 978},
    {"piv", 982},       {"bull", 8226},    {"hellip", 8230},  {"prime", 8242},
    {"Prime", 8243},    {"oline", 8254},   {"frasl", 8260},   {"weierp", 8472},
    {"image", 8465},    {"real", 8476},    {"trade", 8482},   {"alefsym", 8501},
    {"larr", 8592},     {"uarr", 8593},    {"rarr", 8594},    {"darr", 8595},
    {"harr", 8596},     {"crarr", 8629},   {"lArr", 8656},    {"uArr", 8657},
    {"rArr", 8658},     {"dArr", 8659},    {"hArr", 8660},    {"forall", 8704},
    {"part", 8706},     {"exist", 8707},   {"empty", 8709},   {"nabla", 8711},
    {"isin", 8712},     {"notin", 8713},   {"ni", 8715},      {"prod", 8719},
    {"sum", 8721},      {"minus", 8722},   {"lowast", 8727},  {"radic", 8730},
    {"prop", 8733},     {"infin", 8734},   {"ang", 8736},     {"and", 8743},
    {"or", 8744},       {"cap", 8745},     {"cup", 8746},     {"int", 8747},
    {"there4", 8756},   {"sim", 8764},     {"cong", 8773},    {"asymp", 8776},
    {"ne", 8800},       {"equiv", 8801},   {"le", 8804},      {"ge", 8805},
    {"sub", 8834},      {"sup", 8835},     {"nsub", 8836},    {"sube", 8838},
    {"supe", 8839},     {"oplus", 8853},   {"otimes", 8855},  {"perp", 8869},
    {"sdot", 8901},     {"lceil", 8968},   {"rceil", 8969},   {"lfloor", 8970},
    {"rfloor", 8971},   {"lang", 9001},    {"rang", 9002},    {"loz", 9674},
    {"spades", 9824},   {"clubs", 9827},   {"hearts", 9829},  {"diams", 9830}};

// HTML 4.01 markup-significant and internationalisation characters.
constexpr Named kSpecial[] = {
    {"quot", 34},     {"amp", 38},      {"lt", 60},       {"gt", 62},
    {"OElig", 338},   {"oelig", 339},   {"Scaron", 352},  {"scaron", 353},
    {"Yuml", 376},    {"circ", 710},    {"tilde", 732},   {"ensp", 8194},
    {"emsp", 8195},   {"thinsp", 8201}, {"zwnj", 8204},   {"zwj", 8205},
    {"lrm", 8206},    {"rlm", 8207},    {"ndash", 8211},  {"mdash", 8212},
    {"lsquo", 8216},  {"rsquo", 8217},  {"sbquo", 8218},  {"ldquo", 8220},
    {"rdquo", 8221},  {"bdquo", 8222},  {"dagger", 8224}, {"Dagger", 8225},
    {"permil", 8240}, {"lsaquo", 8249}, {"rsaquo", 8250}, {"euro", 8364}};

struct Fallback {
    const char* name;
    int32_t code;
    const char* text;
};

constexpr Fallback kFallbacks[] = {
    {"rsquo", 8217, "'"},  {"lsquo", 8216, "'"},   {"rdquo", 8221, "\""}, {"ldquo", 8220, "\""},
    {"copy", 169, "(C)"},  {"mdash", 8212, "--"},  {"nbsp", 160, " "},    {"rarr", 8594, "->"},
    {"larr", 8592, "<-"},  {"middot", 183, "*"},   {"ndash", 8211, "-"},  {"oelig", 339, "oe"},
    {"aelig", 230, "ae"},  {"agrave", 224, "a"},   {"aacute", 225, "a"},  {"acirc", 226, "a"},
    {"atilde", 227, "a"},  {"auml", 228, "a"},     {"aring", 229, "a"},   {"egrave", 232, "e"},
    {"eacute", 233, "e"},  {"ecirc", 234, "e"},    {"euml", 235, "e"},    {"igrave", 236, "i"},
    {"iacute", 237, "i"},  {"icirc", 238, "i"},    {"iuml", 239, "i"},    {"ograve", 242, "o"},
    {"oacute", 243, "o"},  {"ocirc", 244, "o"},    {"otilde", 245, "o"},  {"ouml", 246, "o"},
    {"ugrave", 249, "u"},  {"uacute", 250, "u"},   {"ucirc", 251, "u"},   {"uuml", 252, "u"},
    {"lrm", 8206, ""},     {"rlm", 8207, ""}};

}  // namespace

const std::map<std::string, int32_t, std::less<>>& Textifier::entity_codepoints() {
    static const auto table = [] {
        std::map<std::string, int32_t, std::less<>> t;
        for (int i = 0; i < 96; ++i) t.emplace(kLatin1[i], 160 + i);
        for (const auto& e : kSymbols) t.emplace(e.name, e.code);
        for (const auto& e : kSpecial) t.emplace(e.name, e.code);
        return t;
    }();
    return table;
}

const std::map<std::string, std::string, std::less<>>& Textifier::ascii_fallbacks() {
    static const auto table = [] {
        std::map<std::string, std::string, std::less<>> t;
        for (const auto& e : kFallbacks) t.emplace(e.name, e.text);
        // The no-break space survives the conversion as a placeholder that finish_output
        // resolves, so that whitespace collapsing does not eat it.
        t["nbsp"] = std::string(kNbspPlaceholder);
        return t;
    }();
    return table;
}

const std::map<int32_t, std::string>& Textifier::unifiable_n() {
    static const auto table = [] {
        std::map<int32_t, std::string> t;
        for (const auto& e : kFallbacks)
            if (std::string_view(e.name) != "nbsp") t.emplace(e.code, e.text);
        return t;
    }();
    return table;
}

}  // namespace textifier
