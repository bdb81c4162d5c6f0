#ifndef OXCHILDLIST_H
#define OXCHILDLIST_H

#include <QHash>
#include <QList>

#include <limits>

// The owned children of one container (a system's boxes, a box's drives
// and volumes, a volume's partial volumes, a configuration's systems): in
// the order they were added, each linked back to the container and known
// by a key (an id, a name) that no other child of the container holds.
//
// Look-ups by key go through a hash, so filling or emptying a container is
// linear in its children, whatever a sentence makes of them. A container
// also refuses children beyond the most the model can ever hold, which
// keeps what one sentence can make in proportion to what the chip knows.
//
// Keys stay unique through Add and ChangeKey. Only a key changed behind the
// list's back by a caller that may break uniqueness (a system renamed to a
// taken name) is handled by falling back to walking the list until the
// duplicate is gone again.
template <class Owner, class Child, class Key>
class OxChildList
{
public:
    using LinkField = Owner* Child::*;
    using KeyGetter = Key (Child::*)() const;

    OxChildList(Owner* pOwner, LinkField pLink, KeyGetter pKey,
                qsizetype iMaxCount = std::numeric_limits<qsizetype>::max())
        : pOwner(pOwner), pLink(pLink), pKeyOf(pKey), iMaxCount(iMaxCount)
    {
    }
    OxChildList(const OxChildList&) = delete;
    OxChildList& operator=(const OxChildList&) = delete;

    quint32 Count() const { return static_cast<quint32>(Items.size()); }
    bool IsEmpty() const { return Items.isEmpty(); }
    Child* At(quint32 uiIndex) const
    {
        return uiIndex < static_cast<quint32>(Items.size()) ? Items.at(uiIndex) : nullptr;
    }
    Child* First() const { return Items.isEmpty() ? nullptr : Items.first(); }
    const QList<Child*>& Children() const { return Items; }

    // The first child in list order that carries the key.
    Child* Find(const Key& rKey) const
    {
        if (iUnindexed == 0)
            return Index.value(rKey, nullptr);
        for (Child* pChild : Items)
            if (KeyOf(pChild) == rKey)
                return pChild;
        return nullptr;
    }

    // Whether the child is one of this container's.
    bool Holds(const Child* pChild) const
    {
        if (!pChild || pChild->*pLink != pOwner)
            return false;
        if (iUnindexed == 0)
            return Index.value(KeyOf(pChild), nullptr) == pChild;
        return Items.contains(pChild);
    }

    // Adds a child: refused when null, when another child holds its key or
    // when the container is full; a child already here stays where it is.
    // A child of another container first leaves it through rLeaveFormer
    // (that container's own remove operation). The container is marked
    // modified when bPassModified is set and the child is modified.
    // iPosition -1 (or beyond the end) appends.
    template <class LeaveFormer>
    bool Add(Child* pChild, LeaveFormer&& rLeaveFormer, bool bPassModified,
             qsizetype iPosition = -1)
    {
        if (!pChild)
            return false;
        Child* pHolder = Find(KeyOf(pChild));
        if (pHolder == pChild)
            return true;
        if (pHolder || Items.size() >= iMaxCount)
            return false;
        if (Owner* pFormer = pChild->*pLink)
            rLeaveFormer(pFormer, pChild);
        if (iPosition < 0 || iPosition > Items.size())
            Items.append(pChild);
        else
            Items.insert(iPosition, pChild);
        pChild->*pLink = pOwner;
        // No child holds the key (Find above), so the index can name it.
        Index.insert(KeyOf(pChild), pChild);
        if (bPassModified && pChild->IsModified())
            pOwner->SetModified(true);
        return true;
    }

    // Takes a child of this container off the list and clears its link;
    // false when it is not one of them.
    bool Take(Child* pChild)
    {
        if (!Holds(pChild))
            return false;
        Items.removeAt(Items.first() == pChild ? 0 : Items.indexOf(pChild));
        pChild->*pLink = nullptr;
        const auto it = Index.find(KeyOf(pChild));
        if (it == Index.end() || it.value() != pChild) {
            --iUnindexed;
        } else {
            Index.erase(it);
            if (iUnindexed > 0)
                Rebuild();
        }
        return true;
    }

    // Changes the key of a child through rSetKey unless another child holds
    // the new one (with bRefuseOwnKey, also when the child holds it itself);
    // false, and nothing changed, when refused.
    template <class SetKey>
    bool ChangeKey(Child* pChild, const Key& rNewKey, SetKey&& rSetKey, bool bRefuseOwnKey)
    {
        Child* pHolder = Find(rNewKey);
        if (pHolder && (pHolder != pChild || bRefuseOwnKey))
            return false;
        ForceKey(pChild, rSetKey);
        return true;
    }

    // Changes the key of a child through rSetKey without a check (a system
    // may be renamed to a name another one holds): while two children share
    // a key, look-ups walk the list.
    template <class SetKey>
    void ForceKey(Child* pChild, SetKey&& rSetKey)
    {
        const Key oldKey = KeyOf(pChild);
        rSetKey();
        const Key newKey = KeyOf(pChild);
        if (newKey == oldKey)
            return;
        if (iUnindexed == 0 && !Index.contains(newKey)) {
            Index.remove(oldKey);
            Index.insert(newKey, pChild);
            return;
        }
        Rebuild();
    }

private:
    Key KeyOf(const Child* pChild) const { return (pChild->*pKeyOf)(); }

    // The index maps each key to the first child in list order that holds
    // it; iUnindexed counts the children it does not name.
    void Rebuild()
    {
        Index.clear();
        iUnindexed = 0;
        for (Child* pChild : Items) {
            const Key key = KeyOf(pChild);
            if (Index.contains(key))
                ++iUnindexed;
            else
                Index.insert(key, pChild);
        }
    }

    Owner* pOwner;
    LinkField pLink;
    KeyGetter pKeyOf;
    qsizetype iMaxCount;
    QList<Child*> Items;
    QHash<Key, Child*> Index;
    qsizetype iUnindexed = 0;
};

#endif
