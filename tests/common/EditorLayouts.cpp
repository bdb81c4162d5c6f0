/*
 * Enumerates the volumes the editor's advanced mode lets a user add to a layout and builds them
 * through OxPolicy, to find every point where a hot spare can be picked. Requests chooses drive
 * subsets for each kind, and AddSized sizes each subset at full and at half room through Size. Add
 * applies a request to a clone of the layout. SpareChoices grows layouts breadth-first, one volume
 * per depth, and the layouts are shared because each SpareChoice keeps the layout it was found on.
 * SpareTaken tries one spare by building it and checking the result against the box as it is.
 */
#include "EditorLayouts.h"

#include <QStringList>

#include <algorithm>

#include "OxBox.h"
#include "OxLayoutCheck.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "PolicyBoxFixture.h"

namespace EditorLayouts {

namespace {

// Every size is a whole number of these slider steps.
constexpr quint64 kStep = PolicyBoxFixture::Unit;

// The drives the editor lets a new volume use.
QList<int> UsableDrives(const OxBox& rLayout)
{
    QList<int> drives;
    for (quint32 i = 0; i < rLayout.GetNumDrives(); ++i) {
        const OxPhysDrive* pDrive = rLayout.GetDriveAt(i);
        // A drive qualifies only when it is plugged in, holds fewer than two volumes and has at
        // least one whole step free.
        if (pDrive->IsPluggedIn() && pDrive->GetNumVolumes() < 2 && pDrive->GetFreeCapacity(false) >= kStep)
            drives.append(pDrive->GetID());
    }
    return drives;
}

// Every subset of the drives with that many members, in slot order.
void Subsets(const QList<int>& rDrives, int count, int from, QList<int>& rChosen, QList<QList<int>>& rAll)
{
    // Each call adds only drives at indexes from `from` on, so each subset comes out once, in
    // ascending order. For example, drives [0,1,2] with count 2 give [0,1], [0,2] and [1,2]; a
    // count above the number of drives gives none.
    if (rChosen.size() == count) {
        rAll.append(rChosen);
        return;
    }
    for (int i = from; i < rDrives.size(); ++i) {
        rChosen.append(rDrives.at(i));
        Subsets(rDrives, count, i + 1, rChosen, rAll);
        rChosen.removeLast();
    }
}

QList<QList<int>> Subsets(const QList<int>& rDrives, int count)
{
    QList<QList<int>> all;
    QList<int> chosen;
    Subsets(rDrives, count, 0, chosen, all);
    return all;
}

quint64 Room(const OxBox& rLayout, int drive)
{
    // Rounds down to whole steps: a room of 2.5 steps gives 2 steps.
    return rLayout.GetDrive(drive)->GetFreeCapacity(false) / kStep * kStep;
}

// Sizes as the columns give them: each drive's room, or for a kind of
// equal sizes the smallest room of the drives; halved on request.
bool Size(const OxBox& rLayout, Request& rRequest)
{
    const bool bEqual = OxPolicy().RequiresEqualSizes(rRequest.Kind);
    quint64 smallest = ~quint64(0);
    for (int drive : rRequest.Drives)
        smallest = std::min(smallest, Room(rLayout, drive));
    for (int drive : rRequest.Drives) {
        // For example, rooms of 10 and 7 steps on a kind with equal sizes give 7 steps to each
        // drive; halved, 7 steps becomes 3 after rounding down.
        quint64 size = bEqual ? smallest : Room(rLayout, drive);
        if (rRequest.bHalf)
            size = size / 2 / kStep * kStep;
        // A drive left with zero refuses the whole request: halving a one-step room drops the half
        // variant.
        if (size == 0)
            return false;
        // Sizes is indexed by drive id, not by the drive's place in Drives.
        rRequest.Sizes[size_t(drive)] = size;
    }
    return true;
}

bool AllBypass(const OxBox& rLayout)
{
    OxPolicy policy;
    // A layout with no volumes counts as all bypass.
    for (quint32 v = 0; v < rLayout.GetNumVolumes(); ++v)
        if (!policy.IsBypassVolume(rLayout.GetVolumeAt(v)))
            return false;
    return true;
}

void AddSized(const OxBox& rLayout, Request request, QList<Request>& rRequests)
{
    // The request is a copy, so each variant starts from the caller's drives with its sizes reset.
    for (bool bHalf : {false, true}) {
        request.bHalf = bHalf;
        request.Sizes = {};
        if (Size(rLayout, request))
            rRequests.append(request);
        // A JBOD volume takes its drives whole.
        if (request.Kind == OxPolicy::VolumeJBOD)
            return;
    }
}

} // namespace

QString Request::Text() const
{
    QStringList parts;
    for (int drive : Drives)
        parts.append(QStringLiteral("d%1:%2").arg(drive).arg(Sizes[size_t(drive)] / kStep));
    QString text = OxPolicy::GetVolumeTypeName(Kind) + QLatin1Char(' ') + parts.join(QLatin1Char(' '));
    if (HotSpare >= 0)
        text += QStringLiteral(" hs%1").arg(HotSpare);
    return text;
}

QList<Request> Requests(const OxBox& rLayout)
{
    QList<Request> requests;
    const QList<int> usable = UsableDrives(rLayout);
    auto add = [&](OxPolicy::VolumeType kind, const QList<QList<int>>& rSubsets) {
        for (const QList<int>& rDrives : rSubsets) {
            Request request;
            request.Kind = kind;
            request.Drives = rDrives;
            AddSized(rLayout, request, requests);
        }
    };
    // Bypass volumes follow each other from drive 0, on empty drives.
    if (AllBypass(rLayout)) {
        // The run starts at the drive whose index equals the number of volumes. For example, with
        // 2 bypass volumes and drives 2 and 3 empty, it gives JBOD on {2} and JBOD on {2,3}. It
        // stops at the first drive that is missing, unplugged or partitioned.
        const int first = int(rLayout.GetNumVolumes());
        QList<int> run;
        for (int drive = first; drive < int(rLayout.GetNumDrives()); ++drive) {
            const OxPhysDrive* pDrive = rLayout.GetDrive(drive);
            if (!pDrive || !pDrive->IsPluggedIn() || pDrive->GetNumPartitions() != 0)
                break;
            run.append(drive);
            add(OxPolicy::VolumeJBOD, {run});
        }
    }
    for (int count : {2, 4, 5})
        add(OxPolicy::VolumeFast, Subsets(usable, count));
    add(OxPolicy::VolumeSafe, Subsets(usable, 2));
    add(OxPolicy::VolumeBig, Subsets(usable, 1));
    add(OxPolicy::VolumeBig, Subsets(usable, 2));
    // With fewer than three drives, the whole set is already among the 1- and 2-drive subsets.
    if (usable.size() >= 3)
        add(OxPolicy::VolumeBig, {usable});
    add(OxPolicy::VolumeSafeAndFast, Subsets(usable, 4));
    add(OxPolicy::VolumeSafeAndBig, Subsets(usable, 4));
    return requests;
}

std::unique_ptr<OxBox> Add(const OxBox& rLayout, const Request& rRequest, QString& rMessage)
{
    // Works on a clone, so rLayout is left unchanged; the new volume's id is the number of volumes
    // so far.
    std::unique_ptr<OxBox> pLayout(rLayout.Clone());
    rMessage.clear();
    OxPolicy policy;
    if (!policy.CreateVolume(pLayout.get(), rMessage, rRequest.Kind, rRequest.Sizes, rRequest.HotSpare,
                             int(pLayout->GetNumVolumes())))
        return nullptr;
    return pLayout;
}

QList<int> SpareCandidates(const OxBox& rLayout, const Request& rRequest)
{
    QList<int> drives;
    // Any drive outside the request is a candidate, plugged in or not; the policy and the layout
    // check sort them out.
    for (quint32 i = 0; i < rLayout.GetNumDrives(); ++i) {
        const int drive = rLayout.GetDriveAt(i)->GetID();
        if (!rRequest.Drives.contains(drive))
            drives.append(drive);
    }
    return drives;
}

bool SpareTaken(const OxBox& rBefore, const OxBox& rHardware, Request request, int iSpare, QString& rWhy)
{
    request.HotSpare = iSpare;
    std::unique_ptr<OxBox> pLayout = Add(rBefore, request, rWhy);
    if (!pLayout)
        return false;
    // The built layout goes through DropUnwritten and then Fits against rHardware; a refusal from
    // either leaves its text in rWhy.
    OxLayoutCheck::DropUnwritten(*pLayout);
    return OxLayoutCheck::Fits(*pLayout, rHardware, rWhy);
}

std::vector<SpareChoice> SpareChoices(const OxBox& rEmpty, int iVolumesBefore)
{
    std::vector<SpareChoice> choices;
    // Each layout at the current depth is paired with the text of the volumes that built it,
    // starting from "empty".
    std::vector<std::pair<std::shared_ptr<const OxBox>, QString>> layouts{
        {std::shared_ptr<const OxBox>(rEmpty.Clone()), QStringLiteral("empty")}};
    OxPolicy policy;
    // Depth 0 looks at the empty box. For example, with iVolumesBefore 1, choices come from the
    // empty box and from every one-volume layout, and the last depth is not expanded.
    for (int depth = 0; depth <= iVolumesBefore; ++depth) {
        std::vector<std::pair<std::shared_ptr<const OxBox>, QString>> next;
        for (const auto& [pLayout, text] : layouts) {
            for (Request request : Requests(*pLayout)) {
                QString message;
                // A request the policy refuses gives neither a choice nor a layout for the next
                // depth.
                if (!Add(*pLayout, request, message))
                    continue;
                const bool bSpare = policy.IsHotSpareAllowed(request.Kind);
                if (bSpare)
                    choices.push_back({pLayout, text, request});
                if (depth == iVolumesBefore)
                    continue;
                // The layouts the next volumes are built on: this volume
                // with each hot spare the editor can commit, or none.
                QList<int> spares{-1};
                if (bSpare)
                    spares += SpareCandidates(*pLayout, request);
                for (int spare : spares) {
                    QString why;
                    // Each spare is checked against rEmpty, which serves as the box as it is.
                    if (spare >= 0 && !SpareTaken(*pLayout, rEmpty, request, spare, why))
                        continue;
                    request.HotSpare = spare;
                    std::unique_ptr<OxBox> pNext = Add(*pLayout, request, message);
                    if (pNext)
                        next.emplace_back(std::shared_ptr<const OxBox>(pNext.release()),
                                          text + QStringLiteral(" | ") + request.Text());
                }
                request.HotSpare = -1;
            }
        }
        layouts = std::move(next);
    }
    return choices;
}

} // namespace EditorLayouts
