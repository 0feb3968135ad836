// NC programs made off the GUI thread: the program of a dense sheet takes the cutting pipeline
// and the post-processor a second or more, which the export screen must not wait for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "latest_request_worker.hpp"
#include "tarsk/cam/cam_types.hpp"
#include "tarsk/cam/contours.hpp"
#include "tarsk/cam/machine_profiles.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace voskel {

// Everything one NC program is made from, copied from the application so that it can be made
// on another thread: the used sheet, every part's outline and arcs, the pipeline's options
// and the profile the post-processor writes with.
struct NcRequest {
    tarsk::records::SheetResult sheet;
    std::vector<tarsk::Polygon> outlines;
    tarsk::cam::ArcGeometryList arcs;
    tarsk::cam::CamOptions options;
    tarsk::cam::MachineProfile profile;
    // The layout's cutting values when it was nested, and the ones this program is cut with
    // (0: not known); they differ when the layout is out of date.
    std::uint64_t placed_on = 0;
    std::uint64_t cut_with = 0;
};

// Defined by the screen that shows the program.
struct NcEditorCache;

struct NcOutcome {
    bool ok = false;
    std::string text;   // the program, when ok
    std::string error;  // what failed, when not
    bool out_of_date = false;
    // The editor's token cache of the text, made by the worker's finishing step: a dense
    // sheet's program has hundreds of thousands of lines, which tokenised in a frame would
    // stall it. Null when not made.
    std::shared_ptr<NcEditorCache> editor_cache;
};

// Makes the program of a request; every failure (the pipeline's, out of memory) is an outcome.
NcOutcome make_nc_program(const NcRequest& request);

// Makes NC programs on a thread of its own, one at a time; of the requests made meanwhile
// only the latest is kept. Outcomes come back by ticket.
class NcWorker final : public LatestResultWorker<NcRequest, NcOutcome> {
  public:
    // `finish` runs on the worker after each program that was made.
    using Finish = std::function<void(NcOutcome&)>;
    explicit NcWorker(Finish finish = {}) : finish_(std::move(finish)) {}
    ~NcWorker();  // waits for the program under way

  private:
    NcOutcome make(NcRequest request) override;
    Finish finish_;
};

}  // namespace voskel
