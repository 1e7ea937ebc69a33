// SPDX-License-Identifier: Apache-2.0
#include "HtmlReport.h"

#include "ReportFiles.h"
#include "ReportOutput.h"
#include "Scene3d.h"
#include "SvgView.h"
#include "XmlText.h"

#include <vector>

namespace zorv {
namespace check {

bool writeViewReport(const std::string& directory, const std::string& stem, const Report& report,
                     const ViewRecorder& recorder, std::string& written, std::string& error)
{
    std::vector<Picture> pictures;
    pictures.push_back({"Default view (isometric)", std::string(), isometricCamera()});
    std::size_t n = 0;
    for (const auto& v : recorder.views()) {
        ++n;
        std::string title = "Capture " + std::to_string(n) +
                            (v.name.empty() ? std::string() : " \u201c" + v.name + "\u201d");
        if (!v.hasCamera)
            title += " (no camera: drawn isometric)";
        pictures.push_back(
            {title, v.hasCamera ? v.cameraName : std::string(), v.hasCamera ? v.camera : isometricCamera()});
    }

    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                       std::string(kReportPolicy) + "\">\n<title>PMI report: " + escaped(report.file) +
                       "</title>\n<style>\n"
                       "body { font-family: sans-serif; margin: 2em; color: #202020; background: #f4f4f4; }\n"
                       "pre { background: #ffffff; padding: 1em; border: 1px solid #c8c8c8; overflow-x: auto; }\n"
                       "figure { margin: 1.5em 0; }\n"
                       "figcaption { margin-top: 0.4em; }\n"
                       "svg { background: #ffffff; max-width: 100%; height: auto; }\n"
                       ".legend span { margin-right: 1.2em; }\n"
                       "</style>\n</head>\n<body>\n<h1>PMI report</h1>\n";
    const std::string page3dName = stem + ".3d.html";
    if (page3dBuilt())
        html += "<p><a href=\"" + relativeUrl(page3dName) +
                "\">The annotations in 3D</a>: every saved view, its clipping "
                "planes, the findings and values of each annotation.</p>\n";
    else
        html += "<p>" + escaped(kPage3dMissing) + "</p>\n";
    html += "<pre>" + escaped(textReport(report)) + escaped(problemMessage(report)) + "</pre>\n";
    html += "<p class=\"legend\">";
    for (std::size_t k = 0; k < kAnnotationKinds; ++k)
        html += std::string("<span style=\"color:") + kKindColours[k] + "\">&#9679; " + kKindLabels[k] + "</span>";
    html += "<span>faded: seen edge-on</span><span>hover an annotation for its values</span></p>\n";
    if (recorder.viewsNotDrawn() > 0)
        html += "<p>" + std::to_string(recorder.viewsNotDrawn()) + " captures beyond the first " +
                std::to_string(kMaxViews) + " are not drawn.</p>\n";

    ReportFiles files(directory);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        std::string caption;
        // 800 by 500 units, a picture of 16:10 that fits a laptop's screen
        // beside the page's margins; the SVG scales to the window anyway.
        const std::string svg = drawView(recorder, pictures[i], 800, 500, caption);
        if (!files.stage(stem + "-view" + std::to_string(i) + ".svg",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg)) {
            error = files.error();
            return false;
        }
        html += "<figure>\n" + svg + "<figcaption>" + escaped(caption) + "</figcaption>\n</figure>\n";
    }
    html += "</body>\n</html>\n";
    if (page3dBuilt() && !files.stage(page3dName, page3d(report, recorder, stem + ".html"))) {
        error = files.error();
        return false;
    }
    if (!files.stage(stem + ".html", html) || !files.commit()) {
        error = files.error();
        return false;
    }
    written = directory + "/" + stem + ".html";
    return true;
}

} // namespace check
} // namespace zorv
