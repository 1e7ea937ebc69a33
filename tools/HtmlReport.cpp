// SPDX-License-Identifier: Apache-2.0
#include "HtmlReport.h"

#include "Limits.h"
#include "ReportFiles.h"
#include "ReportOutput.h"
#include "Scene3d.h"
#include "SvgView.h"
#include "XmlText.h"

#include <vector>

namespace zorv {
namespace check {

namespace {

// The default view, then one per recorded capture.
std::vector<Picture> pictures(const ViewRecorder& recorder)
{
    std::vector<Picture> out;
    // The default view comes first and has no camera name, so the page holds a picture even when
    // no capture was recorded.
    out.push_back({"Default view (isometric)", std::string(), isometricCamera()});
    std::size_t n = 0;
    for (const auto& v : recorder.views()) {
        ++n;
        std::string title = "Capture " + std::to_string(n) +
                            (v.name.empty() ? std::string() : " \u201c" + v.name + "\u201d");
        // A capture without a camera keeps its number and its place in the list; the title says
        // that the isometric camera stands in for its own.
        if (!v.hasCamera)
            title += " (no camera: drawn isometric)";
        out.push_back({title, v.hasCamera ? v.cameraName : std::string(), v.hasCamera ? v.camera : isometricCamera()});
    }
    // All the pictures end up in one HTML document, where an id must be unique, so each takes its
    // index: arrow0 for the default view, arrow1 for the first capture.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].arrowId = "arrow" + std::to_string(i);
    return out;
}

void writeHead(TextWriter& out, const Report& report, const ViewRecorder& recorder, const std::string& page3dName)
{
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\""
        << kReportPolicy << "\">\n<title>PMI report: ";
    // The file name can hold characters such as & or <, which would otherwise be read as markup.
    out.escaped(report.file);
    out << "</title>\n<style>\n"
           "body { font-family: sans-serif; margin: 2em; color: #202020; background: #f4f4f4; }\n"
           "pre { background: #ffffff; padding: 1em; border: 1px solid #c8c8c8; overflow-x: auto; }\n"
           "figure { margin: 1.5em 0; }\n"
           "figcaption { margin-top: 0.4em; }\n"
           "svg { background: #ffffff; max-width: 100%; height: auto; }\n"
           ".legend span { margin-right: 1.2em; }\n"
           "</style>\n</head>\n<body>\n<h1>PMI report</h1>\n";
    // The same condition decides in writeViewReport() whether the 3D page is staged, so the link
    // is written just when that page is written too.
    if (page3dBuilt())
        out << "<p><a href=\"" << relativeUrl(page3dName)
            << "\">The annotations in 3D</a>: every saved view, its clipping planes, the findings and values of each "
               "annotation.</p>\n";
    else
        out << "<p>" << kPage3dMissing << "</p>\n";
    out << "<pre>";
    out.escaped(textReport(report));
    out.escaped(problemMessage(report));
    out << "</pre>\n<p class=\"legend\">";
    for (std::size_t k = 0; k < kAnnotationKinds; ++k)
        out << "<span style=\"color:" << kKindColours[k] << "\">&#9679; " << kKindLabels[k] << "</span>";
    out << "<span>faded: seen edge-on</span><span>hover an annotation for its values</span></p>\n";
    if (recorder.viewsNotDrawn() > 0) {
        out << "<p>";
        out.count(recorder.viewsNotDrawn()) << " captures beyond the first ";
        out.count(kMaxViews) << " are not drawn.</p>\n";
    }
}

} // namespace

bool writeViewReport(const std::string& directory, const std::string& stem, const Report& report,
                     const ViewRecorder& recorder, std::string& written, std::string& error)
{
    // The default view counts here as well: three captures make four pictures to share between.
    const std::vector<Picture> all = pictures(recorder);
    // Every picture's share of what a page draws.
    const std::size_t share = pictureElements(all.size());
    // Both pages are staged before the single commit(), so if the 3D page fails, this page is not
    // committed either.
    ReportFiles files(directory);
    const std::string page3dName = stem + ".3d.html";
    const bool staged = files.stage(stem + ".html", [&](TextWriter& out) {
        writeHead(out, report, recorder, page3dName);
        // drawView() fills the caption while it draws, so the figcaption has to be written after
        // the picture.
        std::string caption;
        for (const Picture& picture : all) {
            out << "<figure>\n";
            // 800 by 500 units, a picture of 16:10 that fits a laptop's
            // screen beside the page's margins; the SVG scales to the
            // window anyway.
            drawView(recorder, picture, 800, 500, out, caption, nullptr, share);
            out << "<figcaption>";
            out.escaped(caption) << "</figcaption>\n</figure>\n";
        }
        out << "</body>\n</html>\n";
    });
    if (staged && page3dBuilt() &&
        !files.stage(page3dName, [&](TextWriter& out) { writePage3d(out, report, recorder, stem + ".html"); })) {
        error = files.error();
        return false;
    }
    // When staging failed, commit() is not called, and the reason comes from the same ReportFiles
    // object.
    if (!staged || !files.commit()) {
        error = files.error();
        return false;
    }
    // Set on success alone, and to the path of this page, not that of the 3D page beside it.
    written = directory + "/" + stem + ".html";
    return true;
}

} // namespace check
} // namespace zorv
