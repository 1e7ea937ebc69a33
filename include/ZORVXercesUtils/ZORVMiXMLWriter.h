// SPDX-License-Identifier: Apache-2.0
// ZORVMiXMLWriter: writes the product and manufacturing information (PMI) of
// a CAD model into a Xerces-C++ DOM document and saves it as a pretty-printed
// UTF-8 XML file.
//
// One writer per output file. Each Write* operation creates one small subtree;
// operations that take a parent append to it, the others return a detached
// element that the caller appends (usually with AppendChild). Lengths and
// positions are multiplied by the writer's scale factor (each declaration
// below names the values it scales); angles, counts, precisions, the
// tolerance's profile shift, the display's plane normal and primary direction
// and the clipping plane's normal are not. The camera is the exception among
// the vectors: its view direction and that direction's normal are scaled with
// its origin and target. Every element belongs to the writer's document and
// stays valid as long as one writer that holds that document lives.
//
// Numbers are written as the C locale's printf writes them, whatever locale
// the process has set: "%15.8f" for the "X", "Y", "Z" of a coordinate element
// (right-aligned in 15 characters, the leading blanks part of the value),
// "%f" for other reals, "%d" for integers. Every finite value is written in
// full, with "." as the decimal point whatever LC_NUMERIC says; infinities
// and NaN are spelled as glibc's printf spells them ("inf", "-inf", "nan",
// "-nan", right-aligned like any coordinate). Flags are "TRUE" or "FALSE";
// enumeration values are their ZORVPMIEnumUtils::ToString names ("Invalid"
// for a value outside its enumeration). A value
// child is an element whose only attribute is "Value". Texts reach the
// document unchanged, except the element names given to CreateElement and
// CreateChild(name, parent), which pass through the process's code page
// (POSIX: the LC_CTYPE locale's; Windows: the ANSI code page, GetACP), where
// a character the code page lacks becomes "?". Wide texts are code points
// where wchar_t has 32 bits (Linux) and UTF-16 units, passed on unchanged,
// where it has 16 (Windows).
//
// Threads: different writers may be constructed, copied, assigned, used,
// saved and destroyed on different threads at the same time; the library
// starts and stops the XML platform under a lock of its own. One writer, and
// the copies that share its document, must be used by one thread at a time,
// as a DOM document is not thread-safe.
//
// Meanings: the writer interprets no value beyond scaling it. Where the
// format fixes a meaning, the declaration says it; elsewhere it gives the
// convention that the checking tool and its report use. Angles are written
// as given (degrees by convention); the writer converts nothing.
//
// Errors: one family, all of it catchable as std::exception with a what()
// that names the operation and the cause. An invalid XML name, an element
// appended under itself or the root appended anywhere, and a parent of
// another document raise xercesc::DOMException (code INVALID_CHARACTER_ERR,
// HIERARCHY_REQUEST_ERR, WRONG_DOCUMENT_ERR) that is also a
// std::invalid_argument; a null argument that an operation needs raises
// std::invalid_argument naming the operation and argument; running out of
// memory raises xercesc::OutOfMemoryException that is also a std::bad_alloc;
// a failed save raises what Save says. A refused call (a null argument, a
// bad name, a parent of another writer's document) changes nothing: nothing
// is appended, and neither the caller's arrays nor its element references
// are touched. The typed API of <ZORVXercesUtils/Pmi.h> writes through these
// operations and is the easier way for new code.
#pragma once

#include <string>

#include <xercesc/dom/DOM.hpp>

#include "ZORVPMIEnums.h"
#include "ZORVString.h"
#include "ZORVXercesUtilsConfig.h" // ZORVXERCESUTILS_VERSION, ZORV_XERCESUTILS_API

class ZORV_XERCESUTILS_API ZORVMiXMLWriter {
public:
    using DOMElement = XERCES_CPP_NAMESPACE::DOMElement;

    // --- Session -----------------------------------------------------------

    // Starts the XML platform (counted, process-wide) and creates a document
    // whose root element is "Document". The scale factor is used as given.
    ZORVMiXMLWriter(double scaleFactor);
    // Shares `other`'s document and scale factor, and holds its own share of
    // the XML platform, so both writers may be destroyed in any order.
    ZORVMiXMLWriter(const ZORVMiXMLWriter& other);
    // Ends this writer's share of the platform. The document is released
    // when the last writer that holds it goes (its creator, copies, writers
    // assigned from them), before the platform's matching stop. A caller may
    // release the document itself (getOwnerDocument()->release()): the
    // writers then do not release it again, but such a writer may only be
    // destroyed or assigned another writer afterwards.
    ~ZORVMiXMLWriter();
    // Shares `other`'s document and scale factor; the document this writer
    // held is released if no other writer holds it. Self-assignment is
    // harmless.
    ZORVMiXMLWriter& operator=(const ZORVMiXMLWriter& other);

    // The root element "Document"; always the same element.
    DOMElement* GetRootElement();

    // Writes the whole document, pretty-printed UTF-8, to `path`.
    // Paths on POSIX: the std::string form takes UTF-8 (file-system bytes)
    // as it is. The wide forms take the path as UTF-16 through Xerces'
    // transcoder, which on Linux writes UTF-8 whatever the process's locale:
    // the file name is the UTF-8 of the wide path in every locale, not its
    // code-page bytes. A wide path holding no text (a lone surrogate, which
    // UTF-8 cannot hold) is refused with XMLPlatformUtilsException, EILSEQ,
    // before anything is created; one holding a value that is no code point
    // throws std::invalid_argument.
    // Paths on Windows: the wide forms hand the UTF-16 path straight to the
    // wide file APIs (every character arrives), and the std::string form is
    // UTF-8, converted with MultiByteToWideChar (bytes that are not UTF-8 are
    // refused, ERROR_NO_UNICODE_TRANSLATION).
    //
    // The bytes are those of Xerces 3.2's DOMLSSerializer with
    // "format-pretty-print" set: the library's own serializer writes a
    // document of elements and plain attributes, and hands any other
    // (text, comments, namespaces, ...) to Xerces' serializer whole.
    //
    // Save never destroys the previous file, and keeps what a plain save
    // keeps. The document is first written whole into a temporary file and
    // synced to the disk, so that a text XML 1.0 cannot carry
    // (DOMLSException), a full disk or a file-size limit
    // (XMLPlatformUtilsException) are found before the target is touched.
    // The temporary has no name (O_TMPFILE) until just before it is renamed,
    // so a killed save leaves nothing behind; where the file system has no
    // unnamed files it is named from the start, with O_EXCL. It is 0600
    // until it gets the old file's mode, or for a new file the mode a plain
    // create gives (0666 less the umask, or what the directory's default
    // ACL gives). A document nested more than 10,000 levels deep is refused
    // with a DOMLSException (SERIALIZE_ERR) that is also a
    // std::length_error naming the limit and the depth, before
    // anything is created; Xerces' serializer, which recurses once a level,
    // runs on a thread whose stack is sized for the depth, so no document
    // saves differently on a small stack. The path is resolved with
    // descriptors (openat, O_NOFOLLOW on the last name), so nothing can be
    // swapped between the check and the write; a symbolic link is followed
    // as the kernel would follow it. In a sticky directory that anyone may
    // write (/tmp), fs.protected_symlinks and fs.protected_regular hold
    // whatever the machine's settings: a link is followed only when it is
    // the caller's or the directory owner's, and a file or FIFO of another
    // user is not written (EACCES, nothing touched).
    // Then, by target:
    //   - a new file, or a regular file with one link in a directory that
    //     lets a file be created and renamed: the temporary is renamed over
    //     it, with the old file's owner, group, mode bits, extended
    //     attributes and ACLs where the file system has them ("security."
    //     and "trusted." attributes left out where refused); a new file is
    //     linked where nothing may be yet, as O_CREAT | O_EXCL would. A
    //     failed save leaves the old file untouched.
    //   - a regular file with several hard links, one whose owner the caller
    //     cannot give a new file, or one in a directory that refuses the
    //     temporary or the rename (no write right, sticky): written in
    //     place, under an exclusive lock (F_OFD_SETLKW), after the room is
    //     reserved (fallocate, or a look at the free space where the file
    //     system cannot) and a backup of the old content is synced; the
    //     file is then cut to size and synced, and the backup removed. Every
    //     name of the file sees the new content. A failed save puts the old
    //     content back; a killed one leaves the backup.
    //   - a path naming a descriptor (/dev/stdout, /dev/stderr, /dev/fd/N,
    //     /proc/self/fd/N): written to that descriptor at its current
    //     position, after stdio's buffered output, as a program writes its
    //     output, whatever it is (pipe, terminal, redirected file, socket);
    //     a full non-blocking descriptor is waited for (poll); a regular
    //     file behind it is locked; nothing is opened or renamed.
    //   - any other existing target (a FIFO, a device): written in place.
    // Backups: NAME.zorv-XXXXXXXXXX (ten random letters and digits), 0600, beside the
    // file, or in $TMPDIR (else /tmp) where its directory takes no file.
    // After a kill or a crash while saving, it holds the previous document
    // whole; once the file itself is whole, it may be deleted.
    // Two saves into one file, from two processes or two threads, each take
    // the file's open file description lock, so the file ends as one whole
    // document; a file system that keeps no such locks (ENOLCK, EINVAL,
    // EOPNOTSUPP; some network file systems) is written without one, and
    // two saves into it at the same moment can mix.
    // A file that the caller may not write (access(W_OK); root may write
    // anything) is refused with XMLPlatformUtilsException, EACCES, and left
    // as it is; a missing directory with ENOENT; a path holding a NUL with
    // EINVAL, before anything is created. Every XMLPlatformUtilsException
    // raised here is also a std::system_error whose code() is the errno
    // value and whose what() names the operation and the path and says what
    // the file at the path is now: "the file at the path is unchanged",
    // "nothing was created at the path", "part of the document may have
    // been written to it" (a descriptor or a device), or, when the old
    // content could not be put back, where its backup is.
    // SIGPIPE and SIGXFSZ end the process at their defaults, as for any
    // program writing; ignore them (SIG_IGN) to get the exception (EPIPE,
    // EFBIG), with the file as it was.
    // On Windows the same ways with the Windows calls (README, "Saving on
    // Windows"): a temporary created beside the target (CREATE_NEW), flushed
    // and moved over it (MoveFileExW, REPLACE_EXISTING | WRITE_THROUGH) with
    // the old file's attributes and DACL; in place, locked (LockFileEx) with
    // reserved room and a backup, for several hard links, another user's
    // file or a folder that refuses the rename; device names (NUL, CON,
    // \\.\ paths) written into. A read-only file is refused
    // (ERROR_ACCESS_DENIED); a sharing violation is retried for two seconds.
    // The std::system_error's code() is then the Windows error code, in
    // std::system_category().
    void Save(wchar_t* path);
    void Save(const std::wstring& path);
    void Save(const std::string& utf8Path);

    // --- Primitives ----------------------------------------------------------

    // A detached element named `name`; the caller appends it. The name passes
    // through the process's code page, so a character that the code page
    // cannot hold makes it invalid. Throws xercesc::DOMException
    // (INVALID_CHARACTER_ERR) for a name that is not an XML name, the empty
    // name included.
    DOMElement* CreateElement(const ZORVString& name);
    // A new element `name` appended as the last child of `parent`; the name
    // passes through the code page as for CreateElement. Throws
    // std::invalid_argument for a null `parent` and xercesc::DOMException for
    // a bad name, appending nothing.
    DOMElement* CreateChild(const ZORVString& name, DOMElement* parent);
    // A new last child `name` of `parent` with the one attribute
    // attributeName="attributeValue"; all three texts arrive whole. Throws
    // std::invalid_argument for a null `parent` and xercesc::DOMException for
    // a bad element or attribute name; the attribute name is checked before
    // the element is made, so nothing is appended.
    DOMElement* CreateChild(const ZORVString& name, const ZORVString& attributeName, const ZORVString& attributeValue,
                            DOMElement* parent);
    // A value child: a new last child `name` of `parent` with "Value" set to
    // `value` (an empty value is written empty); both texts arrive whole.
    // Throws std::invalid_argument for a null `parent` and
    // xercesc::DOMException for a bad name, appending nothing.
    DOMElement* CreateChild(const ZORVString& name, const ZORVString& value, DOMElement* parent);

    // Appends `child` as the last child of `parent`, moving it when it has a
    // parent already; does nothing when either is null. Throws
    // xercesc::DOMException: HIERARCHY_REQUEST_ERR for an element appended
    // under itself or one of its descendants, or for the root element
    // appended anywhere (also another document's root: that test comes
    // first); WRONG_DOCUMENT_ERR for elements of two documents.
    static void AppendChild(DOMElement* parent, DOMElement* child);
    // Sets name="value" on `element`, replacing an earlier value; does
    // nothing, not even checking the name, when `element` is null. Throws
    // xercesc::DOMException (INVALID_CHARACTER_ERR) for a bad name.
    static void DOMElement_SetAttribute(DOMElement* element, const ZORVString& name, const ZORVString& value);
    // The same as DOMElement_SetAttribute.
    void SetElementAttribute(DOMElement* element, const ZORVString& name, const ZORVString& value);

    // --- Annotations ---------------------------------------------------------

    // A detached "Dimension_Annotation": attributes "Name" (unless `name` is
    // empty) and "Visibility"="FALSE" (when hidden); value children
    // "Dimension_Type" and "Dimension_SubType" (the enumeration names),
    // "Dimension_Value", "Dim_Tol_UpperLimit", "Dim_Tol_LowerLimit" ("%f",
    // scaled unless the sub-type is angular: 4, 15 or 21), "Dim_Tol_Precision"
    // ("%f", never scaled), "Tol_AlphaNum_Uval", "Tol_AlphaNum_Lval", "Note"
    // (each "NULL" when empty) and "Dimension_Validity" ("%d").
    // `upperLimit` and `lowerLimit` are the signed deviations from `value`
    // (+0.1 and -0.05 for 25 +0.1/-0.05), scaled as `value` is; `precision`
    // is a double written "%f" (2 gives "2.000000"), by convention the
    // number of decimals shown; `validity` is the exporter's code, written as
    // given. Example, model in metres at scale 1000: value 0.025, limits
    // 0.0001 and -0.00005, precision 2 give "25.000000", "0.100000",
    // "-0.050000", "2.000000"; an angular sub-type with value 30 (degrees)
    // gives "30.000000".
    DOMElement* WriteDimensionInfo(const ZORVString& name, bool hidden, ZORVPMIDimensionMainType mainType,
                                   ZORVPMIDimensionType subType, double value, double upperLimit, double lowerLimit,
                                   double precision, const ZORVString& upperText, const ZORVString& lowerText,
                                   const ZORVString& note, int validity);

    // A detached "Geomtol_Annotation" with thirteen value children:
    // "Tolerance_type", "Mod_dia_type" (names); "Tolerance_Magnitude",
    // "Tolerance_Refinement", "Rate_Unit1", "Rate_Unit2" ("%f", scaled);
    // "Zone_Modifier1", "Zone_Modifier2" (names); "Projected_Magnitude" ("%f",
    // scaled); "Profile_Shift" ("%f", not scaled); "All_Around" ("TRUE" or
    // "FALSE"); "Note" (the wide text; "NULL" when `note` is null or empty);
    // "Semantic" ("TRUE" for any value but 0). Throws std::invalid_argument
    // for a note holding a value that is no Unicode code point. Example at
    // scale 1000: magnitude 0.00005 (m) gives "0.050000"; profile shift 0.5
    // gives "0.500000".
    DOMElement* WriteGeomtolAttributeInfo(ZORVPMIToleranceType type, ZORVPMIToleranceValueType valueType,
                                          double magnitude, double refinement, double rateUnit1, double rateUnit2,
                                          ZORVPMIToleranceModifier modifier1, ZORVPMIToleranceModifier modifier2,
                                          double projectedMagnitude, double profileShift, bool allAround,
                                          const wchar_t* note, int semantic);

    // Appends to `parent` (the tolerance) the value children
    // "Comp_Mod_Dia_Type" (name), "Comp_Tol_Magnitude", "Comp_Rate_Unit1",
    // "Comp_Rate_Unit2" ("%f", scaled) and "Comp_Zone_Modifier" (name), and
    // returns `parent`. With `isComposite` false nothing is touched and
    // `parent`, which may then be null, is returned. Throws
    // std::invalid_argument for a null `parent` when `isComposite` is true.
    // The schema wants the five directly after the tolerance's thirteen
    // children, before its "Display_Information": write them first. Example
    // at scale 1000: magnitude 0.00002 (m) gives "0.020000".
    DOMElement* WriteCompositeGeomtolInfo(bool isComposite, ZORVPMIToleranceValueType valueType, double magnitude,
                                          double rateUnit1, double rateUnit2, ZORVPMIToleranceModifier modifier,
                                          DOMElement* parent);

    // Appends a "DatumTarget" to `parent` and returns it: value children
    // "Type" (name), "Note" and "Name" (each "NULL" when empty), then the
    // coordinate elements "Orientation_Position_1" and "Orientation_Position_2"
    // (three values each, scaled). A null position array leaves its element
    // out. Throws std::invalid_argument for a null `parent`. The writer does
    // not interpret the two positions for any type: by convention the first
    // is the target's point (a point target) or its first defining point, the
    // second the other end of a line or the opposite corner of an area.
    // Example at scale 1000: position (0.01, 0.02, 0) (m) gives the three
    // coordinates "    10.00000000", "    20.00000000", "     0.00000000".
    DOMElement* WriteDatumTargetInfo(ZORVPMIDatumTargetType type, const ZORVString& note, const ZORVString& name,
                                     double* position1, double* position2, DOMElement* parent);

    // A detached "Roughness_Annotation"; the three calls below add its pieces,
    // in call order, under the element that their reference holds (they
    // never change the reference). Each throws std::invalid_argument when
    // the reference holds null.
    DOMElement* CreateRoughnessElement();
    // Appends "Fields" with "Count" = `count` ("%d") and returns it.
    DOMElement* WriteNumberOfFieldsInRoughness(DOMElement*& parent, const int& count);
    // Appends the value child "Field_<index>" (the index as "%d", so
    // "Field_-1" for -1) holding `text`; an empty text is written empty.
    // What each index holds is the exporter's convention (the writer does not
    // interpret it); the schema names the fields Field_-9 to Field_99 and
    // wants them after "Fields" and before the footer. Example: index 1,
    // text "Ra 1.6" gives <Field_1 Value="Ra 1.6"/>.
    void WriteRoughnessFieldInfo(DOMElement*& parent, const int& index, const ZORVString& text);
    // Appends the value children "Applicability_type", "Obtention_type"
    // (names) and "Scale_Factor" (`scale` times the scale factor, "%f").
    // Write the footer after the fields and before "Display_Information",
    // the order the schema wants. Example: scale 1 at scale factor 1000
    // gives "1000.000000".
    void WriteRoughnessFooterInfo(DOMElement*& parent, ZORVPMIRoughnessApplicabilityType applicability,
                                  ZORVPMIRoughnessObtentionType obtention, double scale);

    // A detached "Text_Annotation" / "Flagnote_Annotation" whose value child
    // "Text" holds the text as given (an empty text is written empty), e.g.
    // L"NOTE 1" gives <Text Value="NOTE 1"/>.
    DOMElement* WriteTextInfo(const ZORVString& text);
    DOMElement* WriteFlagNoteInfo(const ZORVString& text);

    // --- Presentation and views ----------------------------------------------

    // Appends "Display_Information" to `parent` and returns it, with the
    // coordinate elements "Display_Point" (display[0..2], scaled),
    // "Display_Plane_Normal" (display[3..5]) and "Primary_Direction"
    // (display[6..8]), the last two unscaled. Once written, the scaled point
    // is stored back into display[0..2], so a second call with the same array
    // scales it again. Throws std::invalid_argument for a null `display` or
    // `parent`. The display point is the point of the text the exporter
    // chose; the writer does not interpret it (the checking tool's pictures
    // put the text there, along the primary direction, in the plane of the
    // normal). Write it after every child the classic operations put in the
    // annotation, as the schema wants. Example at scale 1000: {0.1, 0.02, 0,
    // 0, 0, 1, 1, 0, 0} gives the point "   100.00000000", "    20.00000000",
    // "     0.00000000" and the unit vectors unscaled.
    DOMElement* WritePMIDisplayInfo(double* const display, DOMElement* parent);
    // Adds one leader, "Leader_Head_Point" (leader[0..2]) and
    // "Leader_Tail_Point" (leader[3..5]), both scaled, to the element that
    // `displayInfo` holds; when it holds null, a new "Display_Information" is
    // first appended to `parent` and stored in `displayInfo` (otherwise
    // `parent` is not looked at). Returns that element. Throws
    // std::invalid_argument for a null `leader`, or a null `parent` when
    // `displayInfo` holds null. The head is the leader's end on the
    // annotated feature, where a drawing puts the arrowhead; the tail is its
    // end at the annotation's text, usually the display point.
    DOMElement* WritePMILeaderInfo(double* const leader, DOMElement*& displayInfo, DOMElement* parent);
    // Appends "Dimension_Line_Extremities" to `parent` and returns it, with
    // "Start_Extremity" (extremities[0..2]) and "End_Extremity"
    // (extremities[3..5]), both scaled. Throws std::invalid_argument for a
    // null `extremities` or `parent`. Example at scale 1000: {0.0875, 0, 0,
    // 0.1125, 0, 0} (m) gives X="    87.50000000" and X="   112.50000000".
    DOMElement* WriteDimensionExtremetiesInfo(double* const extremities, DOMElement* parent);

    // A detached "Capture": "Name" unless the name is empty,
    // "Visibility"="FALSE" when hidden, "Current"="TRUE" when current (no
    // other value is ever written for either), and the value child
    // "HiddenText" when `hiddenText` is not empty. Example: (L"Front", false,
    // true, L"") gives <Capture Current="TRUE" Name="Front"/>.
    DOMElement* WriteCaptureInfo(const ZORVString& name, bool hidden, bool current, const ZORVString& hiddenText);
    // Appends the value child "HiddenText" to `element` unless the text is
    // empty; returns `element` in every case. Throws std::invalid_argument
    // for a null `element` with a non-empty text (with an empty text it may
    // be null). The schema wants hidden texts before the capture's cameras
    // and clipping planes: write them first.
    DOMElement* WriteCaptureHiddenTextInfo(DOMElement* element, const ZORVString& text);
    // Appends "Clipping_Plane_Information" to `parent`, with
    // "Clipping_Plane_Origin" (plane[0..2], scaled, stored back scaled once
    // written) and "Clipping_Plane_Normal" (plane[3..5], unscaled); returns
    // `parent`. Throws std::invalid_argument for a null `parent` or `plane`.
    // Note the order of the arguments, parent first. Example at scale 1000:
    // {0, 0, 0.01, 0, 0, 1} gives the origin Z="    10.00000000" and the
    // normal Z="     1.00000000".
    DOMElement* WriteClippingPlaneInfo(DOMElement* parent, double* const plane);
    // Appends "CameraProperties" to `parent` and returns it: value children
    // "Name" ("NULL" when empty), "Type" (name), "ViewAngle" and "Zoom" ("%f",
    // not scaled); then, unless `camera` is null, the coordinate elements
    // "Origin", "TargetPosition", "ViewDirection" and "ViewDirectionNormal"
    // from its twelve values, all scaled (the array itself is not changed).
    // Throws std::invalid_argument for a null `parent`. The twelve values, in
    // order: origin (the eye), target position (the point looked at), view
    // direction, and the view direction's normal, which by the checking
    // tool's convention is the up vector of the view; the writer interprets
    // none of them. The view angle is written as given; the checking tool
    // reads it as the full opening angle in degrees. `type`, `viewAngle` and `zoom` are only read: pass
    // variables (literals do not bind to the references). Example at scale
    // 1000: view angle 30, zoom 1 give "30.000000", "1.000000".
    DOMElement* WriteCameraInfo(const ZORVString& name, ZORVPMICameraType& type, double* camera, double& viewAngle,
                                double& zoom, DOMElement* parent);

private:
    int InitPlatformUtils();
    void Finalize();

    double m_scaleFactor;
    XERCES_CPP_NAMESPACE::DOMDocument* m_document;
    XERCES_CPP_NAMESPACE::DOMImplementation* m_implementation;
};
