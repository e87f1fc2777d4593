// The "Principal" page's loudness group: REC 1's short-term loudness (3 s) and the integrated
// loudness of its current file, beside the level meters, read from the loudness module ten
// times a second with the meters. Like the meters it touches its labels only when a shown
// figure changes, so a steady display costs no allocation.
#pragma once

#include <QGroupBox>
#include <optional>

class QLabel;
class TZORModules;

class TZORLoudnessPanel : public QGroupBox {
public:
    explicit TZORLoudnessPanel(QWidget* Parent);

    // One reading of the module (none when it is not loaded).
    void Refresh(TZORModules& Modules);

    QLabel* ShortTerm() const { return FShortTerm; }
    QLabel* Segment() const { return FSegment; }

private:
    struct TKey {
        bool Usable, Measuring;
        long ShortTermTenths, SegmentTenths;
        bool operator==(const TKey&) const = default;
    };
    QLabel* FShortTerm;
    QLabel* FSegment;
    std::optional<TKey> FShown;
};
