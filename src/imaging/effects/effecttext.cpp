// The one-line text form of an effect (grammar in docs/effects.md).
#include "imaging/effects/imageeffect.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace kv::imaging {

namespace {

// std::to_chars without a format writes the shortest text that from_chars reads back to the same
// double, e.g. 0.1 becomes "0.1" and 1e20 becomes "1e+20"; 64 bytes hold any such result.
QString formatDouble(double v) {
    char buf[64];
    // Shortest form that reads back to the same double.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// Rejects empty text and any character outside digits, signs, '.', 'e' and 'E' before from_chars
// runs. from_chars itself refuses a leading '+', so "+1" passes the filter but fails below.
std::optional<double> parseDouble(QStringView s) {
    const QByteArray b = s.toLatin1();
    if (b.isEmpty() || s.size() != b.size()) return std::nullopt;
    for (char c : b) // digits, sign, point and exponent only: no "nan", "inf", hex
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(b.constData(), b.constData() + b.size(), v);
    // The whole text must be consumed: "1.5.2" fails because from_chars stops at the second point,
    // and "1e400" fails with result_out_of_range.
    if (r.ec != std::errc() || r.ptr != b.constData() + b.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Same whole-text rule as parseDouble() without a character filter: from_chars for int takes only
// an optional '-' and decimal digits, and "3000000000" fails as out of int range.
std::optional<int> parseInt(QStringView s) {
    const QByteArray b = s.toLatin1();
    if (b.isEmpty() || s.size() != b.size()) return std::nullopt;
    int v = 0;
    const auto r = std::from_chars(b.constData(), b.constData() + b.size(), v);
    if (r.ec != std::errc() || r.ptr != b.constData() + b.size()) return std::nullopt;
    return v;
}

// Returns 0–15 for a hex digit in either case and -1 otherwise, which every caller treats as a
// parse failure.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Characters a line-based reader or a UTF-8 round trip could break are written as \uXXXX.
bool needsEscape(char16_t u) {
    // 0x7f is DEL; 0x85, 0x2028 and 0x2029 are Unicode line breaks.
    return u < 0x20 || u == 0x7f || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString quote(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        const bool pairedHigh = QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode());
        if (pairedHigh) {
            out += s[i];
            out += s[++i];
        } else if (u == '"') {
            out += QLatin1String("\\\"");
        } else if (u == '\\') {
            out += QLatin1String("\\\\");
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (needsEscape(u) || QChar::isSurrogate(u)) {
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        } else {
            out += s[i];
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Writes one value in the form parseValue() reads back. A Color becomes eight upper-case hex
// digits of ARGB, e.g. opaque red gives "#FFFF0000"; a Choice is written as its key, not its
// index; Points as "[x,y;x,y]", with an empty list as "[]".
QString formatValue(const EffectParam& p, const ParamValue& v) {
    switch (p.type) {
    case ParamType::Int: return QString::number(std::get<int>(v));
    case ParamType::Double: return formatDouble(std::get<double>(v));
    case ParamType::Bool: return std::get<bool>(v) ? QStringLiteral("true") : QStringLiteral("false");
    case ParamType::Color: return QStringLiteral("#%1").arg(std::get<QColor>(v).rgba(), 8, 16, QLatin1Char('0')).toUpper();
    // at() relies on checked() having kept the stored index within choices.
    case ParamType::Choice: return p.choices.at(std::get<int>(v));
    case ParamType::Points: {
        QStringList pts;
        for (const QPointF& pt : std::get<PointList>(v)) pts << formatDouble(pt.x()) + QLatin1Char(',') + formatDouble(pt.y());
        return QLatin1Char('[') + pts.join(QLatin1Char(';')) + QLatin1Char(']');
    }
    case ParamType::String: return quote(std::get<QString>(v));
    }
    return {};
}

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
std::optional<QString> unquote(QStringView text, qsizetype& pos) {
    QString out;
    ++pos;
    while (pos < text.size()) {
        const QChar c = text[pos++];
        if (c == QLatin1Char('"')) return out;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A backslash as the last character is damage, not a literal backslash.
        if (pos >= text.size()) return std::nullopt;
        const QChar e = text[pos++];
        switch (e.unicode()) {
        case '"': out += QLatin1Char('"'); break;
        case '\\': out += QLatin1Char('\\'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'u': {
            if (pos + 4 > text.size()) return std::nullopt;
            int u = 0;
            for (int k = 0; k < 4; ++k) {
                const int h = hexValue(text[pos++]);
                if (h < 0) return std::nullopt;
                u = u * 16 + h;
            }
            out += QChar(char16_t(u));
            break;
        }
        default: return std::nullopt;
        }
    }
    return std::nullopt; // no closing quote
}

// Parses an unquoted value for every type except String, which readParams() hands to unquote().
// nullopt means the text does not fit the type; range checks happen later in set().
std::optional<ParamValue> parseValue(const EffectParam& p, QStringView s) {
    switch (p.type) {
    case ParamType::Int:
        if (auto v = parseInt(s)) return ParamValue(*v);
        return std::nullopt;
    case ParamType::Double:
        if (auto v = parseDouble(s)) return ParamValue(*v);
        return std::nullopt;
    case ParamType::Bool:
        if (s == QLatin1String("true")) return ParamValue(true);
        if (s == QLatin1String("false")) return ParamValue(false);
        return std::nullopt;
    case ParamType::Color: {
        // Accepts "#RRGGBB" or "#AARRGGBB", the order formatValue() writes: "#80FF0000" gives v =
        // 0x80FF0000, red at half alpha.
        if ((s.size() != 9 && s.size() != 7) || s[0] != QLatin1Char('#')) return std::nullopt;
        uint v = 0;
        for (qsizetype i = 1; i < s.size(); ++i) {
            const int h = hexValue(s[i]);
            if (h < 0) return std::nullopt;
            v = v * 16 + uint(h);
        }
        if (s.size() == 7) v |= 0xff000000u; // #RRGGBB: opaque
        return ParamValue(QColor::fromRgba(v));
    }
    case ParamType::Choice: {
        // Keys are compared case-sensitively.
        const int k = p.choices.indexOf(s.toString());
        if (k < 0) return std::nullopt;
        return ParamValue(k);
    }
    case ParamType::Points: {
        // Both brackets are required and "[]" gives an empty list. "[0,0;255,128.5]" yields (0,0)
        // and (255,128.5); a trailing ';' leaves an empty pair, which fails the two-part check.
        if (s.size() < 2 || s.front() != QLatin1Char('[') || s.back() != QLatin1Char(']')) return std::nullopt;
        const QStringView inner = s.mid(1, s.size() - 2);
        PointList pts;
        if (!inner.isEmpty())
            for (QStringView pair : inner.split(QLatin1Char(';'))) {
                const auto xy = pair.split(QLatin1Char(','));
                if (xy.size() != 2) return std::nullopt;
                const auto x = parseDouble(xy[0]), y = parseDouble(xy[1]);
                if (!x || !y) return std::nullopt;
                pts.append(QPointF(*x, *y));
            }
        return ParamValue(pts);
    }
    case ParamType::String: break; // read by unquote()
    }
    return std::nullopt;
}

} // namespace

// Writes the id, then every parameter as name=value in declared order, including those still at
// their defaults, so each value is spelled out in the line.
QString ImageEffect::toString() const {
    QString out = id();
    for (size_t i = 0; i < m_params.size(); ++i)
        out += QLatin1Char(' ') + m_params[i].name + QLatin1Char('=') + formatValue(m_params[i], m_values[i]);
    return out;
}

// Reads name=value pairs separated by one or more spaces. Each name must be declared and may
// appear only once; each value is parsed by its type and stored through set(). Values stored
// before a failure stay set, and the message gives a character position counted from 1.
bool ImageEffect::readParams(QStringView text, QString* error) {
    const auto failAt = [&](qsizetype pos, const QString& why) {
        if (error) *error = QStringLiteral("%1 (effect '%2', character %3)").arg(why, id()).arg(pos + 1);
        return false;
    };
    std::vector<bool> seen(m_params.size(), false);
    qsizetype pos = 0;
    while (true) {
        while (pos < text.size() && text[pos] == QLatin1Char(' ')) ++pos;
        if (pos >= text.size()) break;
        const qsizetype start = pos;
        const qsizetype eq = text.indexOf(QLatin1Char('='), pos);
        const qsizetype space = text.indexOf(QLatin1Char(' '), pos);
        // The next '=' must come before the next space: "a b=1" fails at "a", because the name
        // would contain a space.
        if (eq < 0 || (space >= 0 && space < eq)) return failAt(start, QStringLiteral("Expected name=value"));
        const QString name = text.mid(pos, eq - pos).toString();
        const int i = indexOf(name);
        if (i < 0) return failAt(start, QStringLiteral("Unknown parameter '%1'").arg(name));
        if (seen[size_t(i)]) return failAt(start, QStringLiteral("Parameter '%1' given twice").arg(name));
        seen[size_t(i)] = true;
        const EffectParam& p = m_params[size_t(i)];
        pos = eq + 1;
        std::optional<ParamValue> v;
        if (p.type == ParamType::String) {
            // A String value must start with a quote; since it may contain spaces, it cannot be
            // cut at the next space the way other values are.
            if (pos >= text.size() || text[pos] != QLatin1Char('"'))
                return failAt(pos, QStringLiteral("Text of '%1' must be in double quotes").arg(name));
            if (auto s = unquote(text, pos)) v = ParamValue(*s);
            // After the closing quote only a space or the end of the text may follow: s="x"y fails
            // here.
            if (v && pos < text.size() && text[pos] != QLatin1Char(' '))
                return failAt(pos, QStringLiteral("Expected a space after the text of '%1'").arg(name));
        } else {
            // Other values end at the next space or the end of the text, so they hold no spaces;
            // "x=" gives an empty value, which every parseValue() branch rejects.
            qsizetype end = text.indexOf(QLatin1Char(' '), pos);
            if (end < 0) end = text.size();
            v = parseValue(p, text.mid(pos, end - pos));
            pos = end;
        }
        // Unparseable text and an unterminated string both end here, reporting the position of the
        // value's first character.
        if (!v) return failAt(eq + 1, QStringLiteral("Invalid %1 for '%2'").arg(p.type == ParamType::Choice ? QStringLiteral("choice") : QStringLiteral("value"), name));
        // set() checks the range as well: an Int of 500 with a maximum of 100 throws, and that
        // message is passed on with the position.
        try {
            set(name, *v);
        } catch (const ImagingError& e) {
            return failAt(eq + 1, QString::fromStdString(e.what()));
        }
    }
    return true;
}

} // namespace kv::imaging
