// ArrivingModel: a model on its way from the thread that loads and analyses it to the
// window, which starts meanwhile: first the loaded arrays (or the news that the file
// could not be loaded), then the analysis, once its text report is printed. The window
// shows the faces as soon as they are loaded and the first frame once the analysis is
// in.
//
// Contract: the loading thread fills model, then calls Loaded, then (when the load
// succeeded) fills report and calls Analysed; after Analysed, or Loaded(false), it
// touches neither again, so that the window may read and free them. The window reads
// model only after WaitLoaded returned true, and report only after WaitAnalysed.
#ifndef ARRIVING_MODEL_H
#define ARRIVING_MODEL_H

#include <condition_variable>
#include <mutex>

#include "ModelLoader.h"
#include "ModelReport.h"

class ArrivingModel {
public:
    LoadedModel model;
    ModelReport report;

    // The loading thread's side, each once and in this order.
    void Loaded(bool ok);
    void Analysed();

    // The window's side: whether the model was loaded; then, after a load that was,
    // the wait for the analysis (at once after one that was not).
    bool WaitLoaded();
    void WaitAnalysed();

private:
    enum class Stage { Loading, Loaded, Failed, Analysed };

    void Reach(Stage stage);
    Stage WaitPast(Stage stage);

    std::mutex guard;
    std::condition_variable reached;
    Stage current = Stage::Loading;
};

#endif
