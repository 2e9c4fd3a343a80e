#pragma once
// The one Qt application of a garden test program (offscreen for unit tests,
// xcb for window tests) and where the tests leave their pictures.

#include <QImage>

#include <string>

namespace tarnwick::testing {

void ensureGardenQtApplication(const char* platform = "offscreen");
// Lets queued calls and paints run.
void processGardenEvents();
// Saves `image` as build/test-artifacts/garden/<name>.png.
void saveGardenArtifact(const QImage& image, const std::string& name);

}  // namespace tarnwick::testing
