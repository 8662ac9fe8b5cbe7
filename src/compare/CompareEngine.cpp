#include "compare/CompareEngine.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/Text.h"
#include "trees/TreeOps.h"

namespace kestrel::compare {

namespace {

constexpr int logKindInfo = 3;                      // the FTP log's colour for compare lines
constexpr int wakeEvery = 500;                      // loop passes between two keep-alives
constexpr double dateTolerance = 0.5 / 86400000.0;  // half a millisecond in days

int depthOf(std::string_view key) {
    return static_cast<int>(std::count(key.begin(), key.end(), '/'));
}

// One compare: the working state of the walk shared by its steps.
class Comparer {
  public:
    explicit Comparer(CompareEnv& env)
        : env_(env),
          target_{env.view ? &env.view->localListView : nullptr,
                  env.view ? &env.view->remoteListView : nullptr, !env.options.download},
          ctx_(*env.ctx),
          counters_(*env.counters),
          opt_(env.options),
          src_(opt_.download ? *env.remoteTree : *env.localTree),
          dst_(opt_.download ? *env.localTree : *env.remoteTree) {}

    CompareResult run();

  private:
    struct Cursor {
        TreeNode* node = nullptr;
        TreeNode* previous = nullptr;
        std::string key;
        int depth = 0;
    };

    bool connected() const { return !env_.connected || env_.connected(); }
    void start();
    void walk();
    void trailingPass();
    CompareResult finish();
    void timeOffset();
    void progressPass();
    void keepAlive();

    // Recomputes a cursor's key only when it moved; returns the ignored nodes passed over.
    int settle(Cursor& c, bool destination);
    int skipIgnored(Cursor& c, bool destination);
    void compareMatched(TreeNode& a, TreeNode& b);
    void markNew(TreeNode& a);
    void markAbsent(TreeNode& b);
    void mark(TreeNode& node, int reason, int state, int compareReason) {
        markNode(&node, reason, state, compareReason, target_);
    }
    void markIgnored(TreeNode& node);

    // Local items below a remote directory with unknown contents are never deleted.
    bool shielded(const TreeNode& b) const;
    void enterDestination(const TreeNode& b);

    CompareEnv& env_;
    MarkTarget target_;
    form::WorkContext& ctx_;
    WorkCounters& counters_;
    const CompareOptions& opt_;
    FileTree& src_;
    FileTree& dst_;

    Cursor a_, b_;
    long long compared_ = 0;
    std::size_t sourceCount_ = 0;
    double uploadOffset_ = 0, downloadOffset_ = 0;
    int wakeCounter_ = 0;
    int leftAlone_ = 0;
    // Destination directories whose source counterpart's contents are unknown.
    std::unordered_set<const TreeNode*> unknownBelow_;
};

CompareResult Comparer::run() {
    start();
    src_.beginUpdate();
    dst_.beginUpdate();
    walk();
    trailingPass();
    dst_.endUpdate();
    src_.endUpdate();
    return finish();
}

void Comparer::start() {
    if (env_.operation) *env_.operation = 0;
    counters_.deleteCount = counters_.createCount = counters_.transferCount = 0;
    wakeCounter_ = 0;
    if (env_.showTransferPanel) env_.showTransferPanel();
    ctx_.progress(0, 100);
    ctx_.status("Preparing File Lists");
    ctx_.letLoopRun();
    if (env_.view) {
        // Rows are appended during the walk and sorted by caption once at the end.
        for (form::ListView* v : {&env_.view->localListView, &env_.view->remoteListView}) {
            v->clear();
            v->setSorted(false);
            v->beginUpdate();
        }
    }
    if (env_.allButtonsOff) env_.allButtonsOff();
    if (env_.stopBtn) env_.stopBtn->setEnabled(true);
    resetListedFlags(*env_.localTree);
    resetListedFlags(*env_.remoteTree);
    ctx_.status("Comparing: " + std::to_string(env_.localTree->count()) + " Local and " +
                std::to_string(env_.remoteTree->count()) + " Remote Files");
    timeOffset();
    compared_ = 0;
    if (env_.clearStopRequest) env_.clearStopRequest();
    sourceCount_ = src_.count();
    a_ = Cursor{};
    a_.node = src_.first();
    b_ = Cursor{};
    b_.node = dst_.first();
    ctx_.progress(0, 100);
    ctx_.letLoopRun();
}

void Comparer::timeOffset() {
    const bool offsetInUse = opt_.checkPCTime != 0 && opt_.checkServerTime != 0 && !opt_.timeOffset;
    const double base = offsetInUse ? opt_.checkPCTime - opt_.checkServerTime : 0.0;
    // The extra minute favours "current" when the two dates differ by less than a minute:
    // server listings give times to the minute only.
    uploadOffset_ = offsetInUse ? base + kOneMinute : 0.0;
    downloadOffset_ = offsetInUse ? base - kOneMinute : 0.0;
}

void Comparer::walk() {
    while (connected() && a_.node && !ctx_.stopping()) {
        compared_ += settle(a_, false);
        settle(b_, true);
        const bool aLess = keyLess(a_.key, b_.key);
        if (!a_.node) break;
        TreeNode& A = *a_.node;
        TreeNode* B = b_.node;

        bool newA;  // otherwise B is absent
        if (a_.depth == b_.depth) {
            if (B && a_.key == b_.key) {
                compareMatched(A, *B);
                a_.node = src_.next(&A);
                b_.node = dst_.next(B);
                ++compared_;
                progressPass();
                keepAlive();
                continue;
            }
            if (B && aLess && !A.detail.isDirectory() && B->detail.isDirectory())
                newA = false;
            else
                newA = !B || aLess || (A.detail.isDirectory() && !B->detail.isDirectory());
        } else {
            newA = a_.depth > b_.depth || !B;
        }
        if (newA) {
            markNew(A);
            a_.node = src_.next(&A);
            ++compared_;
        } else {
            markAbsent(*B);
            b_.node = dst_.next(B);
        }
        progressPass();
        keepAlive();
    }
}

void Comparer::trailingPass() {
    // Every destination node after the last source node is absent from the source. Without a
    // connection nothing is marked: the nodes keep their previous marks.
    while (connected() && b_.node && !ctx_.stopping()) {
        settle(b_, true);
        if (!b_.node) break;
        markAbsent(*b_.node);
        b_.node = dst_.next(b_.node);
    }
}

void Comparer::progressPass() {
    if (compared_ % 10 != 0) return;
    if (sourceCount_ > 1) {
        const double percent =
            static_cast<double>(compared_) / static_cast<double>(sourceCount_ - 1) * 100.0;
        ctx_.progress(std::min(100, static_cast<int>(std::trunc(percent))), 100);
    }
    ctx_.letLoopRun();
}

void Comparer::keepAlive() {
    if (!opt_.wakeup) return;
    if (++wakeCounter_ <= wakeEvery) return;
    if (env_.ftpConnected && env_.ftpConnected()) {
        ctx_.log(logKindInfo, "KESTREL: stopping server timeout");
        if (env_.noop) env_.noop();
    }
    wakeCounter_ = 0;
}

CompareResult Comparer::finish() {
    if (env_.view) {
        for (form::ListView* v : {&env_.view->localListView, &env_.view->remoteListView}) {
            v->setSorted(true);
            v->endUpdate();
        }
    }
    CompareResult result;
    result.ran = true;
    result.leftAlone = leftAlone_;
    if (!ctx_.stopping() && connected()) {
        result.completed = true;
        counters_.deleteRemaining = counters_.deleteCount;
        counters_.createRemaining = counters_.createCount;
        counters_.transferRemaining = counters_.transferCount;
        result.summary = compareDoneText(counters_);
        if (leftAlone_ > 0)
            result.summary += " - " + std::to_string(leftAlone_) +
                              " items not deleted because a directory could not be fully "
                              "listed";
        if (env_.updateBtn) env_.updateBtn->setEnabled(true);
    } else {
        ctx_.progress(0, 100);
        if (env_.updateBtn) env_.updateBtn->setEnabled(false);
        result.summary = "Compare Stopped";
        if (!connected()) result.summary += " - Kestrel is not connected to a FTP server";
    }
    ctx_.status(result.summary);
    ctx_.log(logKindInfo, " ");
    ctx_.log(logKindInfo, result.summary);
    if (env_.hideTransferPanel) env_.hideTransferPanel();
    if (env_.mainButtonsOn) env_.mainButtonsOn();
    ctx_.sound(compareSound);
    return result;
}

int Comparer::settle(Cursor& c, bool destination) {
    if (c.node == c.previous) return 0;
    const int skipped = skipIgnored(c, destination);
    c.previous = c.node;
    if (c.node) {
        if (destination) enterDestination(*c.node);
        c.key = compareKey(c.node->detail);
        c.depth = depthOf(c.key);
    } else {
        c.key.clear();  // the depth keeps its last value
    }
    return skipped;
}

int Comparer::skipIgnored(Cursor& c, bool destination) {
    FileTree& tree = destination ? dst_ : src_;
    int count = 0;
    while (c.node && env_.isIgnored && env_.isIgnored(c.node->detail)) {
        if (destination) enterDestination(*c.node);
        markIgnored(*c.node);
        c.node = tree.next(c.node);
        ++count;
    }
    return count;
}

void Comparer::markIgnored(TreeNode& node) {
    const int state = node.detail.isDirectory() ? stateIgnoredDir : stateIgnoredFile;
    node.detail.listed = 1;
    node.detail.reason = reasonNoTransfer;
    node.detail.compareReason = reasonNoTransfer;
    node.detail.compareState = state;
    node.tree()->setStateIndex(&node, state);
}

void Comparer::compareMatched(TreeNode& a, TreeNode& b) {
    if (a.detail.isDirectory()) {
        mark(a, reasonNoTransfer, stateDirectory, reasonNoTransfer);
        mark(b, reasonNoTransfer, stateDirectory, reasonNoTransfer);
        if (a.listingIncomplete())
            unknownBelow_.insert(&b);
        else
            unknownBelow_.erase(&b);  // listed after all: its contents are known
        return;
    }
    double dA = a.detail.dateTime;
    double dB = b.detail.dateTime;
    // A listing that gives a year instead of a time of day is compared by the day alone,
    // and then no offset applies.
    if (!opt_.download) {
        if (dB == std::trunc(dB))
            dA = std::trunc(dA);
        else
            dB += uploadOffset_;
    } else {
        if (dA == std::trunc(dA))
            dB = std::trunc(dB);
        else
            dA += downloadOffset_;
    }
    // Dates are whole minutes, but a minute is not exact in a day fraction: differences below
    // half a millisecond are rounding, not a change.
    bool changed = opt_.noDateMatch ? std::fabs(dA - dB) > dateTolerance : dA > dB + dateTolerance;
    // Listings cannot show an edit made within a minute or two of the upload; the record of
    // what was sent can. (A download site's local edits never ask for the server's copy.)
    if (!changed && !opt_.download && env_.sentRecord)
        changed = env_.sentRecord->changedSinceSent(a_.key, a.detail, b.detail);
    const bool sizeDiffers =
        opt_.fileSizeCheck && a.detail.size != b.detail.size && !a.detail.isDirectory();
    if (!changed && !sizeDiffers) {
        mark(a, reasonNoTransfer, stateCurrent, reasonNoTransfer);
        mark(b, reasonNoTransfer, stateCurrent, reasonNoTransfer);
    } else if (opt_.deleteRefresh) {
        mark(a, reasonChangedFile, stateNewerFile, reasonChangedFile);
        mark(b, reasonChangedFile, stateNewerFile, reasonChangedFile);
        ++counters_.transferCount;
        ++counters_.deleteCount;
    } else if (changed) {
        mark(a, reasonChangedFile, stateNewerFile, reasonChangedFile);
        mark(b, reasonNoTransfer, stateNewerFile, reasonNoTransfer);
        ++counters_.transferCount;
    } else {
        mark(a, reasonChangedFile, stateSizeChanged, reasonChangedFile);
        mark(b, reasonNoTransfer, stateSizeChanged, reasonNoTransfer);
        ++counters_.transferCount;
    }
}

void Comparer::markNew(TreeNode& a) {
    if (a.detail.isDirectory()) {
        mark(a, reasonCreateDir, stateCreateDir, reasonCreateDir);
        ++counters_.createCount;
    } else {
        mark(a, reasonNewFile, stateNewFile, reasonNewFile);
        ++counters_.transferCount;
    }
}

void Comparer::markAbsent(TreeNode& b) {
    if (shielded(b)) {
        // Explicitly no action: a mark left from an earlier compare must not delete it later.
        mark(b, reasonNoTransfer, b.detail.isDirectory() ? stateDirectory : stateFile,
             reasonNoTransfer);
        ++leftAlone_;
        return;
    }
    if (b.detail.isDirectory())
        mark(b, reasonRemoveDir, stateDelete, reasonRemoveDir);
    else
        mark(b, reasonDeleteFile, stateDelete, reasonDeleteFile);
    ++counters_.deleteCount;
}

bool Comparer::shielded(const TreeNode& b) const {
    // The destination's own contents are unknown at or above b: what it holds there may be
    // more than the tree shows, and removing a directory would take all of it.
    if (dst_.rootListingIncomplete()) return true;
    for (const TreeNode* n = &b; n; n = n->parent())
        if (n->listingIncomplete()) return true;
    // The source's contents are unknown there: b may well exist on the source side.
    if (!b.parent()) return src_.rootListingIncomplete();
    return unknownBelow_.count(b.parent()) != 0;
}

void Comparer::enterDestination(const TreeNode& b) {
    // A directory below unknown contents may itself exist on the server unlisted; until a
    // complete listing of it is matched, everything below it counts as unknown too.
    if (b.detail.isDirectory() && shielded(b)) unknownBelow_.insert(&b);
}

}  // namespace

std::string compareKey(const TDetail& detail) {
    return lowerCase(detail.relativePath());
}

bool keyLess(std::string_view a, std::string_view b) {
    if (b.empty()) return false;
    return compareText(a, b) < 0;
}

std::string compareDoneText(const WorkCounters& c) {
    return "Compare Done - [" + std::to_string(c.deleteCount) + " delete , " +
           std::to_string(c.createCount) + " create, " + std::to_string(c.transferCount) +
           " transfer]";
}

CompareOptions compareOptions(const OptionsSettings& settings, const TFTPprofile& site) {
    return compareOptions(settings, site.download, site.checkPCTime, site.checkServerTime);
}

CompareResult analyseButtonClick(CompareEnv& env) {
    CompareResult result = runCompare(env);
    if (env.hideTransferPanel) env.hideTransferPanel();
    return result;
}

CompareResult runCompare(CompareEnv& env) {
    if (!env.remoteListComplete) {
        const int answer =
            env.ctx->dialogs
                ? env.ctx->dialogs->prompt(2, "The FTP list was stopped or is not fully listed.",
                                           "Do you wish to continue with the compare?")
                : form::promptNo;
        if (answer != form::promptYes) return {};
    }
    return compareTrees(env);
}

IgnoreTest ignoreTest(const IgnoreLists& lists) {
    return [&lists](const TDetail& d) {
        return lists.isIgnored(d.path, d.name, d.kind, false, nullptr);
    };
}

CompareOptions compareOptions(const OptionsSettings& settings, bool download, TDateTime checkPCTime,
                              TDateTime checkServerTime) {
    CompareOptions o;
    o.download = download;
    o.checkPCTime = checkPCTime;
    o.checkServerTime = checkServerTime;
    o.timeOffset = settings.timeOffset;
    o.noDateMatch = settings.noDateMatch;
    o.fileSizeCheck = settings.fileSizeCheck;
    o.deleteRefresh = settings.deleteRefresh;
    o.wakeup = settings.wakeup;
    return o;
}

CompareResult compareTrees(CompareEnv& env) {
    Comparer comparer(env);
    return comparer.run();
}

}  // namespace kestrel::compare
