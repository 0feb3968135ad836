// Post processors: a sheet's CAM result and a machine profile to NC program text. The base
// class owns the program skeleton, number formatting and line numbering; each dialect fills
// in its controller-specific lines. A post is made for one program (create_post_processor)
// and may be run again: generate() starts over each time.
#pragma once

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tarsk/cam/cam_types.hpp"
#include "tarsk/cam/machine_profiles.hpp"

namespace tarsk::cam {

// The segments of one contour as handed to write_contour_body (references into the result).
using SegmentList = std::vector<const CutSegment*>;

class PostProcessor {
  public:
    virtual ~PostProcessor() = default;

    // The NC program for `result` on the machine `profile`. Contours are written in the
    // result's cutting order; skipped contours and contours without a move are left out, and
    // no move shorter than the profile's resolution is written (it merges into the next). The
    // header states the result's kerf and every hole left uncut. The profile must outlive the
    // call only.
    std::string generate(const CamResult& result, const MachineProfile& profile);

    // `value` in fixed notation with exactly `decimals` digits after the point (0 to 15; no
    // point for 0), rounded as printf does; "-0.000" keeps its sign.
    static std::string format_number(double value, int decimals);

    // Writes "N<number> " and advances the counter when the profile numbers its lines.
    void write_line_number();

  protected:
    virtual void write_program_number() {}
    virtual void write_header(const CamResult& result, std::size_t outer_count,
                              std::size_t hole_count, std::size_t line_count, std::size_t arc_count,
                              std::size_t lead_count, double minutes);
    virtual void write_program_start() = 0;
    virtual void write_contour_start(const CamContour& contour, Vec2 start) = 0;
    // The contour's moves in order, Tab gaps included (written through write_tab_gap).
    virtual void write_contour_body(const CamContour& contour, const SegmentList& segments) = 0;
    virtual void write_contour_end(const CamContour& contour) = 0;
    virtual void write_program_end() = 0;
    virtual std::string format_feed(double feed) = 0;
    // A linear or circular move with the cutting feed.
    virtual void write_segment(const CutSegment& segment);
    // A tab: the torch stops, travels over the gap without cutting and starts again.
    virtual void write_tab_gap(const CamContour& contour, const CutSegment& gap) = 0;

    // Header lines from "(Units: mm)" to the estimate, shared by the generic and Esprit
    // headers.
    void write_summary_lines(const CamResult& result, std::size_t outer_count,
                             std::size_t hole_count, std::size_t line_count, std::size_t arc_count,
                             std::size_t lead_count, double minutes);
    // The profile's precision.
    std::string fmt(double value) const;
    // The shortest move the profile's precision can express: 10^-decimals mm.
    double resolution() const;
    // `value` truncated toward zero, as a decimal integer (0 for a value that is not finite).
    static std::string truncated(double value);
    // "G2"/"G3"-style arc words " X.. Y.. I.. J.." of an Arc segment, or empty when the
    // segment is to be written as a straight move.
    std::string arc_words(const CutSegment& segment) const;
    // The cutter-compensation side that puts the torch on the scrap side of the contour as
    // it runs: "G42" (right of travel) or "G41" (left).
    static const char* compensation_side(const CamContour& contour);

    std::ostringstream out;
    const MachineProfile* profile = nullptr;
    int line_number = 10;

  private:
    void write_contour(const CamContour& contour);
};

// Plain G-code for most controllers: absolute millimetres, torch on M3 / off M5.
class GenericPost : public PostProcessor {
  protected:
    void write_program_start() override;
    void write_contour_start(const CamContour& contour, Vec2 start) override;
    void write_contour_body(const CamContour& contour, const SegmentList& segments) override;
    void write_contour_end(const CamContour& contour) override;
    void write_program_end() override;
    std::string format_feed(double feed) override;
    void write_tab_gap(const CamContour& contour, const CutSegment& gap) override;

    // Rapid to the pierce height, torch on, dwell, plunge to the cutting height.
    void pierce_here();
};

// The SAF-FRO dialect: labels and restart registers, M4/M3 torch, M14 slowdown marker.
class SafFroPost : public PostProcessor {
  protected:
    void write_program_number() override;
    void write_header(const CamResult&, std::size_t, std::size_t, std::size_t, std::size_t,
                      std::size_t, double) override {}
    void write_program_start() override;
    void write_contour_start(const CamContour& contour, Vec2 start) override;
    void write_contour_body(const CamContour& contour, const SegmentList& segments) override;
    void write_contour_end(const CamContour& contour) override;
    void write_program_end() override;
    std::string format_feed(double feed) override;
    void write_segment(const CutSegment& segment) override;
    void write_tab_gap(const CamContour& contour, const CutSegment& gap) override;

    // "*N<number> ", written whatever the line numbering; advances the counter.
    void write_label();

    bool slowdown_pending = false;
};

// The Esprit dialect: M10/M11 torch, the feed on the first move of each contour only.
class EspritPost : public PostProcessor {
  protected:
    void write_program_number() override;
    void write_header(const CamResult& result, std::size_t outer_count, std::size_t hole_count,
                      std::size_t line_count, std::size_t arc_count, std::size_t lead_count,
                      double minutes) override;
    void write_program_start() override;
    void write_contour_start(const CamContour& contour, Vec2 start) override;
    void write_contour_body(const CamContour& contour, const SegmentList& segments) override;
    void write_contour_end(const CamContour& contour) override;
    void write_program_end() override;
    std::string format_feed(double feed) override;
    void write_segment(const CutSegment& segment) override;
    void write_tab_gap(const CamContour& contour, const CutSegment& gap) override;

    bool feed_pending = false;
};

// `number` advanced by `step`, wrapping around the 32-bit range instead of overflowing.
int advance_line_number(int number, long long step);

// The post for the profile's name: "SAF-FRO" and "Esprit" exactly (case-sensitive) get
// their dialects, any other name the generic post.
std::unique_ptr<PostProcessor> create_post_processor(const MachineProfile& profile);

// The program text of `result` for `profile`, written by the profile's post.
std::string run_post_processor(const CamResult& result, const MachineProfile& profile);

// The slowdown move of a contour body: walking back from the last move and adding straight
// lengths (Tab gaps do not count), the first move at which the sum reaches `distance`;
// segments.size() for none (a distance <= 0, fewer than 2 moves, or a body shorter than the
// distance).
std::size_t slowdown_segment(const SegmentList& segments, double distance);

}  // namespace tarsk::cam
