// SPDX-License-Identifier: Apache-2.0
// The product stand-ins: ZORVString conversions and the PMI enumeration names.
#include <clocale>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "TestSupport.h"
#include "ZORVPMIEnums.h"
#include "ZORVString.h"

namespace {

// Asks for the size first, allocates exactly that much and converts into it, so each caller also
// checks that the two calls agree. A null encoding selects the locale's charset, or the ANSI code
// page on Windows.
std::string mbcs(const ZORVString& s, const char* encoding = nullptr)
{
    std::vector<char> buf(static_cast<size_t>(s.getConvertToMBCSSize(encoding)));
    // With false as the last argument, a character the target cannot hold becomes "?"; with true
    // the same text would throw std::range_error, see ConversionErrorsAreReported.
    s.convertToMBCS(buf.data(), static_cast<int>(buf.size()), encoding, false);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a string.
    EXPECT_EQ(std::strlen(buf.data()) + 1, buf.size()) << "size must be exact, terminator included";
    return buf.data();
}

std::u16string utf16(const ZORVString& s)
{
    // The '#' fill makes the check of the last unit mean something. A plain vector would start out
    // zeroed, and a terminator that was never written would go unnoticed.
    std::vector<char16_t> buf(static_cast<size_t>(s.getConvertToUTF16Size()), u'#');
    s.convertToUTF16(buf.data(), static_cast<int>(buf.size()));
    EXPECT_EQ(buf.back(), u'\0');
    // The result is built from a pointer, so it ends at the first zero unit. That is why the cases
    // of the first test include U+10000, whose units D800 DC00 are both non-zero.
    return buf.data();
}

// Restores the C locale whatever a test sets.
class StringTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT or a GTEST_SKIP too, so a test may leave at any point without
    // passing its locale on to the next one.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(StringTest, WideTextBecomesUtf16AndCountsCharacters)
{
    // The expected units leave out the terminator, and the length counts code points, so the two
    // numbers differ for text above U+FFFF.
    struct Case {
        const wchar_t* text;
        std::u16string units;
        int length;
    };
    const Case cases[] = {
        {L"", u"", 0},
        {L"abc", u"abc", 3},
        {L"\u00d8 25 \u00b1 0.1\u00b0", u"\u00d8 25 \u00b1 0.1\u00b0", 11},
        {L"\U0001F600x", u"\U0001F600x", 2}, // one character, two UTF-16 units
        {L"\U00010000", u"\U00010000", 1},   // the lowest pair: D800 DC00, no unit of it zero
        {L"a\uFFFFb", u"a\uFFFFb", 3},       // the highest single unit
        {L"\U0010FFFF", u"\U0010FFFF", 1},
    };
    for (const Case& c : cases) {
        const ZORVString s(c.text);
        EXPECT_EQ(s.length(), c.length);
        // The size counts units plus the terminator: the emoji followed by "x" has units D83D DE00
        // 0078, so the size is 4 while length() is 2.
        EXPECT_EQ(s.getConvertToUTF16Size(), static_cast<int>(c.units.size()) + 1);
        EXPECT_EQ(utf16(s), c.units);
    }
    // A null pointer gives an empty text and does not throw. The cast settles that the wide
    // constructor is meant.
    EXPECT_EQ(ZORVString(static_cast<const wchar_t*>(nullptr)).length(), 0);
}

TEST_F(StringTest, RejectsWideValuesThatAreNoCodePoint)
{
#if WCHAR_MAX > 0xFFFF
    // 0x110000 is one past U+10FFFF, the highest code point. The leading 'a' puts the bad value
    // behind a good one, so checking the first character alone would not be enough.
    const wchar_t bad[] = {L'a', static_cast<wchar_t>(0x110000), 0};
    // The braces are needed: as a statement, ZORVString(bad) would declare a new variable called
    // bad instead of converting the array.
    EXPECT_THROW(ZORVString{bad}, std::invalid_argument);
#else
    // A 16-bit wchar_t (Windows) holds UTF-16 units, every one of which is
    // taken as it is, a lone surrogate too.
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ZORVString{lone}.utf16(), (std::u16string{u'a', 0xD800}));
#endif
}

TEST_F(StringTest, EightBitConstructors)
{
    EXPECT_EQ(ZORVString("12.500000", "US-ASCII").utf16(), u"12.500000");
    // US-ASCII is read byte by byte, so the two UTF-8 bytes of one accented letter give two
    // question marks, not one.
    EXPECT_EQ(ZORVString("a\xC3\xA9", "US-ASCII").utf16(), u"a??");
    EXPECT_EQ(ZORVString("a\xC3\xA9\xF0\x9F\x98\x80", "UTF-8").utf16(), u"a\u00e9\U0001F600");
    // A byte that cannot start a UTF-8 sequence becomes one U+FFFD and reading goes on with the
    // next byte. The literal is split because "b" is a hex digit and would otherwise be taken into
    // the \xFF escape.
    EXPECT_EQ(ZORVString("a\xFF"
                         "b",
                         "UTF-8")
                  .utf16(),
              u"a\uFFFDb");
    EXPECT_THROW(ZORVString("x", "EBCDIC"), std::invalid_argument);
}

TEST_F(StringTest, CodePageFollowsLcCtype)
{
    // The literal is split before "e" for the same reason as above: the letter would extend the
    // \x9F escape. The text mixes two letters of the Latin-1 range with a character above U+FFFF.
    const ZORVString s(zorv::test::wide("Gr\xC3\xB6\xC3\x9F"
                                        "e \xF0\x9F\x98\x80")
                           .c_str());
#if defined(_WIN32)
    // Windows: the ANSI code page, whatever the C runtime's locale. Wine's
    // (and a western Windows') is 1252, which holds "\u00f6\u00df" but no
    // emoji; best-fit look-alikes are not taken.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    if (::GetACP() != 1252)
        GTEST_SKIP() << "the expected bytes are those of code page 1252, this process has " << ::GetACP();
    // Each of the two letters is a single byte in 1252. The emoji gives one "?" although it is two
    // UTF-16 units, so substitution works per character.
    EXPECT_EQ(mbcs(s), "Gr\xF6\xDF"
                       "e ?");
    // The way back: a null encoding makes the constructor read the bytes in the same code page.
    EXPECT_EQ(ZORVString("Gr\xF6\xDF"
                         "e",
                         nullptr)
                  .utf16(),
              u"Gr\u00f6\u00dfe");
#else
    // The C locale represents ASCII only: everything else becomes "?".
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(mbcs(s), "Gr??e ?");
    // Where this locale is not installed, setlocale returns null and leaves the C locale in place.
    // The assertion then stops here, before the next comparison fails for a misleading reason.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // The same object now converts differently, so the charset is looked up at each conversion and
    // not fixed when the string is built.
    EXPECT_EQ(mbcs(s), "Gr\xC3\xB6\xC3\x9F"
                       "e \xF0\x9F\x98\x80");
#endif
    // Explicit encodings do not depend on the locale.
    EXPECT_EQ(mbcs(s, "US-ASCII"), "Gr??e ?");
    EXPECT_EQ(mbcs(s, "UTF-8"), "Gr\xC3\xB6\xC3\x9F"
                                "e \xF0\x9F\x98\x80");
}

TEST_F(StringTest, ConversionErrorsAreReported)
{
    // Outside the C locale's ASCII and the ANSI code page 1252 alike.
    const ZORVString s(L"\u03a9t\u03a9");
    std::setlocale(LC_CTYPE, "C");
    // The text becomes "?t?", three bytes and a terminator, so two bytes cannot hold it. Too small
    // a buffer throws; the result is not cut short.
    char small[2];
    EXPECT_THROW(s.convertToMBCS(small, 2, nullptr, false), std::length_error);
    // Three units fit the text but not its terminator, which must be counted in the capacity.
    char16_t units[3];
    EXPECT_THROW(s.convertToUTF16(units, 3), std::length_error);
    char buf[8];
    // Eight bytes are plenty, so only the unrepresentable character can cause this error. With
    // false, the next call substitutes "?" instead and reports the loss through isExact().
    EXPECT_THROW(s.convertToMBCS(buf, 8, nullptr, true), std::range_error);
    EXPECT_FALSE(s.convertToMBCS(buf, 8, nullptr, false).isExact());
    EXPECT_TRUE(ZORVString(L"ok").convertToMBCS(buf, 8, nullptr, false).isExact());
}

TEST(EnumNames, DimensionSubTypesFourFifteenTwentyOneAreTheAngles)
{
    std::set<int> angular;
    // The range runs well past the last member, 23, so an "Angular" name given to a value outside
    // the enumeration would also show up in the set.
    for (int v = 0; v < 64; ++v) {
        const std::string name = ZORVPMIEnumUtils::ToString(static_cast<ZORVPMIDimensionType>(v));
        if (name.find("Angular") != std::string::npos)
            angular.insert(v);
    }
    EXPECT_EQ(angular, (std::set<int>{4, 15, 21}));
    EXPECT_STREQ(ZORVPMIEnumUtils::ToString(ZORVPMIDimensionType_AngularBetweenLines), "AngularBetweenLines");
    EXPECT_EQ(static_cast<int>(ZORVPMIDimensionType_AngularBetweenPlanes), 15);
    EXPECT_EQ(static_cast<int>(ZORVPMIDimensionType_AngularChamfer), 21);
}

// Every value of every enumeration has a non-null ASCII name, the members
// distinct ones; values outside an enumeration get the fixed "Invalid".
template <class E>
void checkNames(int lastMember)
{
    // Relies on the members running from 0 to lastMember without a gap; checkExactNames
    // establishes that.
    std::set<std::string> seen;
    for (int v = 0; v <= lastMember; ++v) {
        const char* name = ZORVPMIEnumUtils::ToString(static_cast<E>(v));
        // Fatal, because strlen on a null pointer is undefined. It leaves only this helper, and
        // the caller goes on to the next enumeration.
        ASSERT_NE(name, nullptr);
        ASSERT_GT(std::strlen(name), 0u);
        // The cast matters where plain char is signed: a byte from 0x80 up would be negative there
        // and pass the comparison.
        for (const char* p = name; *p != '\0'; ++p)
            ASSERT_LT(static_cast<unsigned char>(*p), 0x80);
        EXPECT_TRUE(seen.insert(name).second) << name << " named twice";
    }
    // The probes are the first value past the end, -1, a large positive value and the most
    // negative 32-bit one, so both a missing upper and a missing lower bound are noticed.
    for (int v : {lastMember + 1, -1, 1 << 30, static_cast<int>(0x80000000u)})
        EXPECT_STREQ(ZORVPMIEnumUtils::ToString(static_cast<E>(v)), "Invalid");
}

TEST(EnumNames, EveryValueIsNamed)
{
    // Each call names the highest member. When one is appended, the old argument fails, since
    // lastMember + 1 then has a real name instead of "Invalid".
    checkNames<ZORVPMIDimensionMainType>(ZORVPMIDimensionMainType_CurvilinearLength);
    checkNames<ZORVPMIDimensionType>(ZORVPMIDimensionType_CoordinateDistance);
    checkNames<ZORVPMIToleranceType>(ZORVPMIToleranceType_TotalRunout);
    checkNames<ZORVPMIToleranceValueType>(ZORVPMIToleranceValueType_Square);
    checkNames<ZORVPMIToleranceModifier>(ZORVPMIToleranceModifier_Envelope);
    checkNames<ZORVPMIDatumTargetType>(ZORVPMIDatumTargetType_Area);
    checkNames<ZORVPMICameraType>(ZORVPMICameraType_Orthographic);
    checkNames<ZORVPMIRoughnessApplicabilityType>(ZORVPMIRoughnessApplicabilityType_BasicSurface);
    checkNames<ZORVPMIRoughnessObtentionType>(ZORVPMIRoughnessObtentionType_MachiningForbidden);
    static_assert(sizeof(ZORVPMICameraType) == 4, "enumerations cross the interface as 32-bit values");
}

// Each member's name, exactly: the text is what a file carries, so a slip of
// spelling or two names swapped in the stand-in would change every file.
template <class E>
struct Named {
    E value;
    const char* name;
};
// Value and text come from the same token, so a row cannot pair one member with another's name:
// N(ZORVPMICameraType, Perspective) gives ZORVPMICameraType_Perspective and "Perspective".
#define N(E, member)                                                                                                   \
    Named<E> { E##_##member, #member }

template <class E>
void checkExactNames(std::initializer_list<Named<E>> members)
{
    // An ordered set drops repeated values and keeps the smallest first and the largest last,
    // which the checks below the loop use.
    std::set<int> values;
    for (const Named<E>& m : members) {
        EXPECT_STREQ(ZORVPMIEnumUtils::ToString(m.value), m.name);
        values.insert(static_cast<int>(m.value));
    }
    // The table lists every member: the values run from 0 without a gap.
    EXPECT_EQ(values.size(), members.size());
    // With n distinct values, a smallest of 0 and a largest of n - 1 leave no room for a gap: the
    // three camera types must be exactly 0, 1 and 2. The list must not be empty, as begin() is
    // dereferenced.
    EXPECT_EQ(*values.begin(), 0);
    EXPECT_EQ(*values.rbegin(), static_cast<int>(members.size()) - 1);
}

TEST(EnumNames, EveryMemberHasItsExactName)
{
    // Row order does not affect the checks. A member appended to an enumeration needs a row here
    // and a new last member in EveryValueIsNamed, because a missing final row leaves no gap to
    // detect.
    checkExactNames<ZORVPMIDimensionMainType>(
        {N(ZORVPMIDimensionMainType, Unknown), N(ZORVPMIDimensionMainType, Distance),
         N(ZORVPMIDimensionMainType, Length), N(ZORVPMIDimensionMainType, Angle), N(ZORVPMIDimensionMainType, Radius),
         N(ZORVPMIDimensionMainType, Diameter), N(ZORVPMIDimensionMainType, Chamfer),
         N(ZORVPMIDimensionMainType, Slope), N(ZORVPMIDimensionMainType, Ordinate),
         N(ZORVPMIDimensionMainType, Coordinate), N(ZORVPMIDimensionMainType, CurvilinearLength)});
    // The 24 rows require the values 0 to 23, which include the three angular ones, 4, 15 and 21.
    checkExactNames<ZORVPMIDimensionType>({N(ZORVPMIDimensionType, Unknown),
                                           N(ZORVPMIDimensionType, LinearDistance),
                                           N(ZORVPMIDimensionType, DistanceBetweenPoints),
                                           N(ZORVPMIDimensionType, DistanceOffset),
                                           N(ZORVPMIDimensionType, AngularBetweenLines),
                                           N(ZORVPMIDimensionType, Radius),
                                           N(ZORVPMIDimensionType, RadiusTangent),
                                           N(ZORVPMIDimensionType, RadiusCylinder),
                                           N(ZORVPMIDimensionType, RadiusEdge),
                                           N(ZORVPMIDimensionType, Diameter),
                                           N(ZORVPMIDimensionType, DiameterTangent),
                                           N(ZORVPMIDimensionType, DiameterCylinder),
                                           N(ZORVPMIDimensionType, DiameterEdge),
                                           N(ZORVPMIDimensionType, DiameterCone),
                                           N(ZORVPMIDimensionType, Length),
                                           N(ZORVPMIDimensionType, AngularBetweenPlanes),
                                           N(ZORVPMIDimensionType, LengthCurvilinear),
                                           N(ZORVPMIDimensionType, ChamferLength),
                                           N(ZORVPMIDimensionType, ChamferDiameter),
                                           N(ZORVPMIDimensionType, Slope),
                                           N(ZORVPMIDimensionType, OrdinateDistance),
                                           N(ZORVPMIDimensionType, AngularChamfer),
                                           N(ZORVPMIDimensionType, Thickness),
                                           N(ZORVPMIDimensionType, CoordinateDistance)});
    checkExactNames<ZORVPMIToleranceType>(
        {N(ZORVPMIToleranceType, Unknown), N(ZORVPMIToleranceType, Straightness), N(ZORVPMIToleranceType, Flatness),
         N(ZORVPMIToleranceType, Circularity), N(ZORVPMIToleranceType, Cylindricity),
         N(ZORVPMIToleranceType, LineProfile), N(ZORVPMIToleranceType, SurfaceProfile),
         N(ZORVPMIToleranceType, Angularity), N(ZORVPMIToleranceType, Perpendicularity),
         N(ZORVPMIToleranceType, Parallelism), N(ZORVPMIToleranceType, Position),
         N(ZORVPMIToleranceType, Concentricity), N(ZORVPMIToleranceType, Coaxiality), N(ZORVPMIToleranceType, Symmetry),
         N(ZORVPMIToleranceType, CircularRunout), N(ZORVPMIToleranceType, TotalRunout)});
    // Texts such as "Diameter" and "Radius" also occur in other enumerations. Names need to be
    // distinct only within one, since ToString takes the enumeration's type into account.
    checkExactNames<ZORVPMIToleranceValueType>(
        {N(ZORVPMIToleranceValueType, None), N(ZORVPMIToleranceValueType, Diameter),
         N(ZORVPMIToleranceValueType, Radius), N(ZORVPMIToleranceValueType, SphericalDiameter),
         N(ZORVPMIToleranceValueType, SphericalRadius), N(ZORVPMIToleranceValueType, Square)});
    checkExactNames<ZORVPMIToleranceModifier>(
        {N(ZORVPMIToleranceModifier, None), N(ZORVPMIToleranceModifier, MaximumMaterial),
         N(ZORVPMIToleranceModifier, LeastMaterial), N(ZORVPMIToleranceModifier, RegardlessOfFeatureSize),
         N(ZORVPMIToleranceModifier, ProjectedZone), N(ZORVPMIToleranceModifier, FreeState),
         N(ZORVPMIToleranceModifier, TangentPlane), N(ZORVPMIToleranceModifier, StatisticalTolerance),
         N(ZORVPMIToleranceModifier, UnequallyDisposed), N(ZORVPMIToleranceModifier, CommonZone),
         N(ZORVPMIToleranceModifier, Envelope)});
    checkExactNames<ZORVPMIDatumTargetType>(
        {N(ZORVPMIDatumTargetType, Unknown), N(ZORVPMIDatumTargetType, Point), N(ZORVPMIDatumTargetType, Line),
         N(ZORVPMIDatumTargetType, Rectangle), N(ZORVPMIDatumTargetType, Circle), N(ZORVPMIDatumTargetType, Annulus),
         N(ZORVPMIDatumTargetType, Sphere), N(ZORVPMIDatumTargetType, Cylinder), N(ZORVPMIDatumTargetType, Area)});
    checkExactNames<ZORVPMICameraType>(
        {N(ZORVPMICameraType, Unknown), N(ZORVPMICameraType, Perspective), N(ZORVPMICameraType, Orthographic)});
    checkExactNames<ZORVPMIRoughnessApplicabilityType>(
        {N(ZORVPMIRoughnessApplicabilityType, Unknown), N(ZORVPMIRoughnessApplicabilityType, SpecifiedSurface),
         N(ZORVPMIRoughnessApplicabilityType, AllSurfacesAround), N(ZORVPMIRoughnessApplicabilityType, BasicSurface)});
    checkExactNames<ZORVPMIRoughnessObtentionType>(
        {N(ZORVPMIRoughnessObtentionType, Unknown), N(ZORVPMIRoughnessObtentionType, NotDefined),
         N(ZORVPMIRoughnessObtentionType, MachiningMandatory), N(ZORVPMIRoughnessObtentionType, MachiningForbidden)});
}
#undef N

} // namespace

// Texts that compare equal have the same length: a surrogate pair given as
// two wide characters is the one code point it encodes.
TEST(ZORVStringLength, AgreesWithEquality)
{
    // D83D and DE00 encode 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Where wchar_t has 32 bits the
    // string must join them itself; where it has 16, the literal below already holds the same two
    // units.
    const wchar_t pair[] = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), 0};
    const ZORVString fromPair(pair);
    const ZORVString fromCodePoint(L"\U0001F600");
    EXPECT_EQ(fromPair, fromCodePoint);
    EXPECT_EQ(fromPair.length(), fromCodePoint.length());
    // The comparison before this would also pass if both lengths were wrong in the same way, so
    // the number itself is checked.
    EXPECT_EQ(fromPair.length(), 1);
    // A lone surrogate stays one character.
    const wchar_t lone[] = {static_cast<wchar_t>(0xD83D), L'a', 0};
    // The high surrogate is followed by 'a', not by a low surrogate, so nothing is joined and both
    // count.
    EXPECT_EQ(ZORVString(lone).length(), 2);
    // "ASCII" is the alias the header names.
    EXPECT_EQ(ZORVString("a\xC3", "ASCII"), ZORVString("a?", "US-ASCII"));
}
