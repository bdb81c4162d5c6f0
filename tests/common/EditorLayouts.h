#ifndef EDITORLAYOUTS_H
#define EDITORLAYOUTS_H

#include <QList>
#include <QString>

#include <memory>
#include <vector>

#include "OxPolicy.h"

class OxBox;

// The layouts a user builds with the volume editor's advanced mode, one
// volume after another, as the editor lets them be built: each volume of a
// kind on drives the editor lets it use (plugged in, part of fewer than two
// volumes, room left; a JBOD volume on empty drives after the bypass
// volumes before it), sized as the columns size it (each drive's free room
// in whole slider steps, the smallest of them for a kind of equal sizes, or
// half of that), with every hot spare that the policy makes and the layout
// check takes.
namespace EditorLayouts {

// A volume as the editor asks the policy for it.
struct Request
{
    OxPolicy::VolumeType Kind = OxPolicy::VolumeNoMode;
    QList<int> Drives;
    // Sectors per slot, as the columns give them.
    OxPolicy::DriveSizes Sizes{};
    // Half of the room rather than all of it.
    bool bHalf = false;
    int HotSpare = -1;

    QString Text() const;
};

// A point where the user picks a hot spare: the layout so far and a volume
// of a kind with a hot spare that the policy builds on it.
struct SpareChoice
{
    std::shared_ptr<const OxBox> pBefore;
    QString BeforeText;
    Request Volume;
};

// The requests the editor lets the user make on the layout, without hot
// spares.
QList<Request> Requests(const OxBox& rLayout);

// The layout with the volume added as the policy builds it (id: the
// number of volumes so far), or null when the policy refuses it; the text
// of the refusal in rMessage.
std::unique_ptr<OxBox> Add(const OxBox& rLayout, const Request& rRequest, QString& rMessage);

// Every spare choice on the layouts of up to iVolumesBefore volumes built
// on the box (which holds none), rHardware being the box as it is.
std::vector<SpareChoice> SpareChoices(const OxBox& rEmpty, int iVolumesBefore);

// The drives the request does not use: the hot-spare candidates.
QList<int> SpareCandidates(const OxBox& rLayout, const Request& rRequest);

// Whether the layout with the request built with that hot spare is one the
// policy makes and the layout check takes against the box as it is;
// otherwise false with the policy's or the check's text.
bool SpareTaken(const OxBox& rBefore, const OxBox& rHardware, Request request, int iSpare, QString& rWhy);

} // namespace EditorLayouts

#endif
