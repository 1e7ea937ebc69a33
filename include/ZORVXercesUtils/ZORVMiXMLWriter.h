// ZORVMiXMLWriter: writes the product and manufacturing information (PMI) of
// a CAD model into a Xerces-C++ DOM document and saves it as a pretty-printed
// UTF-8 XML file.
//
// One writer per output file. Each Write* operation creates one small subtree;
// operations that take a parent append to it, the others return a detached
// element that the caller appends (usually with AppendChild). Lengths are
// multiplied by the writer's scale factor; directions, angles and counts are
// not. Every element belongs to the writer's document and stays valid while
// any writer of the process is alive.
//
// Errors: invalid XML names raise xercesc::DOMException; a failed save raises
// xercesc::DOMLSException (a text XML cannot carry) or
// xercesc::XMLPlatformUtilsException (I/O); a null argument that an operation
// needs raises std::invalid_argument naming the operation and argument.
#pragma once

#include <string>

#include <xercesc/dom/DOM.hpp>

#include "ZORVPMIEnums.h"
#include "ZORVString.h"

#define ZORVXERCESUTILS_VERSION_MAJOR 1
#define ZORVXERCESUTILS_VERSION_MINOR 0
#define ZORVXERCESUTILS_VERSION_PATCH 0
#define ZORVXERCESUTILS_VERSION "1.0.0"

#if defined(_WIN32)
#  if defined(ZORVXercesUtils_EXPORTS)
#    define ZORV_XERCESUTILS_API __declspec(dllexport)
#  else
#    define ZORV_XERCESUTILS_API __declspec(dllimport)
#  endif
#else
#  define ZORV_XERCESUTILS_API __attribute__((visibility("default")))
#endif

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
    // Ends this writer's share of the platform. When the last writer of the
    // process goes, every document that writers created is released.
    ~ZORVMiXMLWriter();
    // Shares `other`'s document and scale factor. Self-assignment is harmless.
    ZORVMiXMLWriter& operator=(const ZORVMiXMLWriter& other);

    // The root element "Document"; always the same element.
    DOMElement* GetRootElement();

    // Writes the whole document, pretty-printed UTF-8, to `path`. The wide
    // forms take the path through the process's code page, as Xerces does;
    // the std::string form takes UTF-8 (file-system bytes) as it is.
    //
    // The document is first written whole into a temporary file and synced
    // to the disk, so that a text XML 1.0 cannot carry (DOMLSException), a
    // full disk or a file-size limit (XMLPlatformUtilsException) are found
    // before the target is touched. A document nested more than 10,000
    // levels deep is refused with a DOMLSException (SERIALIZE_ERR) that is
    // also a std::length_error, before anything is created: Xerces'
    // serializer would overflow the stack on it. A symbolic link is followed.
    // Then, by target:
    //   - a new file, or a regular file with one link in a directory that
    //     lets a file be created and renamed: the temporary is renamed over
    //     it, with the old file's owner, mode bits, extended attributes and
    //     ACLs where the file system has them. A failed save leaves the old
    //     file untouched.
    //   - a regular file with several hard links, one whose owner the caller
    //     cannot give a new file, or one in a directory that refuses the
    //     temporary or the rename (no write right, sticky): the temporary is
    //     copied into the file in place (emptied, copied, synced), so every
    //     name of it sees the new content and it keeps its identity. A save
    //     that fails during the copy leaves a cut file, as any save in
    //     place can.
    //   - a path naming a descriptor (/dev/stdout, /dev/stderr, /dev/fd/N,
    //     /proc/self/fd/N): written to that descriptor at its current
    //     position, as a program writes its output, whatever it is (pipe,
    //     terminal, redirected file, socket); nothing is opened or renamed.
    //   - any other existing target (a FIFO, a device): written in place.
    // For the ways in place, the temporary goes into $TMPDIR (else /tmp)
    // where the target's own directory cannot hold it. The temporary has no
    // name until just before the rename (where the file system allows), so
    // a process killed while saving leaves nothing behind.
    // A file that the caller may not write (access(W_OK); root may write
    // anything) is refused with XMLPlatformUtilsException, EACCES, and left
    // as it is. Every XMLPlatformUtilsException raised here is also a
    // std::system_error whose code() is the errno value and whose what()
    // names the operation and the path.
    void Save(wchar_t* path);
    void Save(const std::wstring& path);
    void Save(const std::string& utf8Path);

    // --- Primitives ----------------------------------------------------------

    // A detached element. The name takes the process's code page.
    DOMElement* CreateElement(const ZORVString& name);
    // A new last child of `parent`. The name takes the process's code page.
    DOMElement* CreateChild(const ZORVString& name, DOMElement* parent);
    // A new last child of `parent` with one attribute; all texts arrive whole.
    DOMElement* CreateChild(const ZORVString& name, const ZORVString& attributeName,
                            const ZORVString& attributeValue, DOMElement* parent);
    // A value child: a new last child of `parent` whose "Value" is `value`.
    DOMElement* CreateChild(const ZORVString& name, const ZORVString& value, DOMElement* parent);

    // Appends `child` as the last child of `parent`; does nothing when either
    // is null.
    static void AppendChild(DOMElement* parent, DOMElement* child);
    // Sets an attribute; does nothing when `element` is null.
    static void DOMElement_SetAttribute(DOMElement* element, const ZORVString& name, const ZORVString& value);
    void SetElementAttribute(DOMElement* element, const ZORVString& name, const ZORVString& value);

    // --- Annotations ---------------------------------------------------------

    // A detached "Dimension_Annotation". Value and limits are scaled unless
    // the sub-type is angular (4, 15 or 21); empty texts are written "NULL".
    DOMElement* WriteDimensionInfo(const ZORVString& name, bool hidden, ZORVPMIDimensionMainType mainType,
                                   ZORVPMIDimensionType subType, double value, double upperLimit,
                                   double lowerLimit, double precision, const ZORVString& upperText,
                                   const ZORVString& lowerText, const ZORVString& note, int validity);

    // A detached "Geomtol_Annotation" with thirteen value children. A null or
    // empty note is written "NULL"; `semantic` other than 0 is "TRUE".
    DOMElement* WriteGeomtolAttributeInfo(ZORVPMIToleranceType type, ZORVPMIToleranceValueType valueType,
                                          double magnitude, double refinement, double rateUnit1,
                                          double rateUnit2, ZORVPMIToleranceModifier modifier1,
                                          ZORVPMIToleranceModifier modifier2, double projectedMagnitude,
                                          double profileShift, bool allAround, const wchar_t* note,
                                          int semantic);

    // Appends the five composite value children to `parent` and returns it.
    // With `isComposite` false nothing is touched and `parent` may be null.
    DOMElement* WriteCompositeGeomtolInfo(bool isComposite, ZORVPMIToleranceValueType valueType,
                                          double magnitude, double rateUnit1, double rateUnit2,
                                          ZORVPMIToleranceModifier modifier, DOMElement* parent);

    // Appends a "DatumTarget" to `parent` and returns it. Each null position
    // array leaves its "Orientation_Position_N" out.
    DOMElement* WriteDatumTargetInfo(ZORVPMIDatumTargetType type, const ZORVString& note,
                                     const ZORVString& name, double* position1, double* position2,
                                     DOMElement* parent);

    // Roughness: a detached "Roughness_Annotation", then its pieces under the
    // element that each reference holds.
    DOMElement* CreateRoughnessElement();
    DOMElement* WriteNumberOfFieldsInRoughness(DOMElement*& parent, const int& count);
    void WriteRoughnessFieldInfo(DOMElement*& parent, const int& index, const ZORVString& text);
    void WriteRoughnessFooterInfo(DOMElement*& parent, ZORVPMIRoughnessApplicabilityType applicability,
                                  ZORVPMIRoughnessObtentionType obtention, double scale);

    // A detached "Text_Annotation" / "Flagnote_Annotation" holding the text.
    DOMElement* WriteTextInfo(const ZORVString& text);
    DOMElement* WriteFlagNoteInfo(const ZORVString& text);

    // --- Presentation and views ----------------------------------------------

    // Appends "Display_Information" to `parent`: display point (scaled, and
    // stored back scaled into display[0..2]), plane normal and primary
    // direction (both unscaled). Reads nine values.
    DOMElement* WritePMIDisplayInfo(double* const display, DOMElement* parent);
    // Adds one leader (head and tail, scaled; six values) to the element that
    // `displayInfo` holds, creating it under `parent` when it holds null.
    DOMElement* WritePMILeaderInfo(double* const leader, DOMElement*& displayInfo, DOMElement* parent);
    // Appends "Dimension_Line_Extremities" (start and end, scaled; six values).
    DOMElement* WriteDimensionExtremetiesInfo(double* const extremities, DOMElement* parent);

    // A detached "Capture"; "Visibility"="FALSE" when hidden, "Current"="TRUE"
    // when current, a "HiddenText" child when the text is not empty.
    DOMElement* WriteCaptureInfo(const ZORVString& name, bool hidden, bool current, const ZORVString& hiddenText);
    // Appends "HiddenText" to `element` unless the text is empty; returns `element`.
    DOMElement* WriteCaptureHiddenTextInfo(DOMElement* element, const ZORVString& text);
    // Appends "Clipping_Plane_Information" (origin scaled and stored back
    // into plane[0..2], normal unscaled) to `parent`; returns `parent`.
    DOMElement* WriteClippingPlaneInfo(DOMElement* parent, double* const plane);
    // Appends "CameraProperties" to `parent`. `camera` (twelve values, all
    // scaled: origin, target, view direction, its normal) may be null.
    DOMElement* WriteCameraInfo(const ZORVString& name, ZORVPMICameraType& type, double* camera,
                                double& viewAngle, double& zoom, DOMElement* parent);

private:
    int InitPlatformUtils();
    void Finalize();

    double m_scaleFactor;
    XERCES_CPP_NAMESPACE::DOMDocument* m_document;
    XERCES_CPP_NAMESPACE::DOMImplementation* m_implementation;
};
