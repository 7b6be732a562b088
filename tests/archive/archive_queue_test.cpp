#include "archive/archive_queue.h"
#include "archive/archive_error.h"
#include "archive/archive_writer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

TStamp Minute(int m) { return StampFromSeconds(StampSeconds(TStamp{2026, 3, 1, 0, 0, 0}) + m * 60LL); }

// A download of records `first` to `last` minutes into March, values that
// differ per minute and channel; `shift` gives other values at the same
// instants.
TArchiveJob Download(int first, int last, const std::string &logger = "cámara", int shift = 0) {
  TArchiveJob job;
  job.Logger = logger;
  job.Port = "/dev/ttyUSB0";
  job.Origin.PcTimeUtc = 1772323200;
  for (int m = first; m <= last; ++m) {
    TArchiveRecord r;
    r.Instant = Minute(m);
    for (int k = 0; k < 16; ++k) r.Values[static_cast<size_t>(k)] = m * 3 - k * 7 + shift;
    job.Records.push_back(r);
  }
  return job;
}

bool SameJob(const TArchiveJob &a, const TArchiveJob &b) {
  if (a.Archive != b.Archive || a.Logger != b.Logger || a.Port != b.Port || a.Origin.Kind != b.Origin.Kind ||
      a.Origin.PcTimeUtc != b.Origin.PcTimeUtc || a.Origin.FileName != b.Origin.FileName ||
      a.Records.size() != b.Records.size())
    return false;
  for (size_t i = 0; i < a.Records.size(); ++i) {
    if (!(a.Records[i].Instant == b.Records[i].Instant) || a.Records[i].Values != b.Records[i].Values) return false;
  }
  return true;
}

QString ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Results as the writer's thread hands them over.
class TResults {
public:
  void operator()(const TArchiveJobResult &r) {
    const std::lock_guard<std::mutex> lock(mutex_);
    all_.push_back(r);
    arrived_.notify_all();
  }
  // The first result of that kind for `job`; the wait is a guard against
  // a hang only, never a measure.
  TArchiveJobResult For(const std::string &job, TArchiveJobResult::TKind kind = TArchiveJobResult::TKind::Kept) {
    std::unique_lock<std::mutex> lock(mutex_);
    TArchiveJobResult found;
    const bool seen = arrived_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const TArchiveJobResult &r : all_) {
        if (r.Job == job && r.Kind == kind) {
          found = r;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(seen) << "no result for " << job;
    return found;
  }

private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<TArchiveJobResult> all_;
};

class ArchiveQueueTest : public ::testing::Test {
protected:
  QTemporaryDir Dir;
  std::string Archive = Dir.filePath("archivo.sqlite").toStdString();
  TArchiveQueue Queue{Dir.filePath("estado/talvex/cola").toStdString()};

  std::vector<TArchiveJobResult> Pass(TArchiveQueueFlush &flush) {
    std::vector<TArchiveJobResult> out;
    flush.Pass([&](const TArchiveJobResult &r) { out.push_back(r); });
    return out;
  }
  std::string Put(TArchiveJob job) {
    job.Archive = Archive;
    return Queue.Put(job);
  }
};

TEST(ArchiveJobFile, WhatIsWrittenReadsBackAndAnythingElseIsRefused) {
  TArchiveJob job = Download(0, 2, "cámara 2\nsótano %20");
  job.Archive = "postgresql://yo:secreto@servidor/talvex";
  job.Origin.Kind = TOriginKind::FileImport;
  job.Origin.FileName = "/home/yo/datos viejos.txt";
  job.Records[1].Values[4].reset();
  job.Records[2].Values[15] = -2147483647 - 1;
  const std::string text = EncodeArchiveJob(job);
  EXPECT_TRUE(SameJob(DecodeArchiveJob(text), job));
  TArchiveJob empty;
  empty.Port = "DEMO";
  EXPECT_TRUE(SameJob(DecodeArchiveJob(EncodeArchiveJob(empty)), empty));

  const size_t lastRecord = text.rfind("\n2026-03-01T00:02:00");
  const std::string value = " " + std::to_string(*job.Records[0].Values[0]) + " ";
  std::string flipped = text;
  flipped[text.find(value) + 1] = '9';
  const struct {
    const char *Name;
    std::string Text;
  } bad[] = {
      {"empty", ""},
      {"cut in the header", text.substr(0, 30)},
      {"cut before the last record", text.substr(0, lastRecord + 1)},
      {"cut inside the end mark", text.substr(0, text.size() - 5)},
      {"a value changed", flipped},
      {"more after the end", text + "x\n"},
      {"another file", "FECHA:;HORA:;CH1\n01/03/2026;00:00:00;25,0\n"},
  };
  for (const auto &c : bad) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW(DecodeArchiveJob(c.Text), EArchiveError);
  }
}

TEST_F(ArchiveQueueTest, JobsWaitInTheOrderTheyCameAndAJobThatCouldNeverBeStoredIsRefused) {
  EXPECT_TRUE(Queue.Pending().empty());  // no folder yet
  std::vector<std::string> ids;
  ids.reserve(3);
  for (int d = 0; d < 3; ++d) ids.push_back(Put(Download(d * 10, d * 10 + 9)));
  EXPECT_EQ(Queue.Pending(), ids);
  EXPECT_EQ(QFile(QString::fromStdString(Queue.PathOf(ids[0]))).permissions() & (QFile::ReadOther | QFile::ReadGroup),
            QFile::Permissions());

  TArchiveJob nameless = Download(0, 1, "");
  nameless.Port.clear();
  TArchiveJob offCalendar = Download(0, 1);
  offCalendar.Records[1].Instant.Day = 30;
  offCalendar.Records[1].Instant.Month = 2;
  for (const TArchiveJob &job : {nameless, offCalendar}) EXPECT_THROW(Put(job), EArchiveError);
  EXPECT_EQ(QDir(QString::fromStdString(Queue.Folder())).entryList(QDir::Files | QDir::Hidden).size(), 3);

  // A job being stored by one program is passed over by another.
  std::optional<TArchiveQueue::TClaim> held = Queue.Claim(ids[0]);
  ASSERT_TRUE(held);
  EXPECT_FALSE(Queue.Claim(ids[0]));
  Queue.Done(*held);
  EXPECT_FALSE(Queue.Claim(ids[0]));
  EXPECT_EQ(Queue.Pending(), std::vector<std::string>(ids.begin() + 1, ids.end()));
}

TEST_F(ArchiveQueueTest, AJobAlreadyCommittedAddsNothingWhenStoredAgain) {
  // The program died between the archive's commit and the file's removal.
  const TArchiveJob job = Download(0, 99);
  { TArchive(Archive).StoreRecords(job.Logger, job.Port, job.Origin, job.Records); }
  const std::string id = Put(job);
  TArchiveQueueFlush flush(Queue);
  const std::vector<TArchiveJobResult> results = Pass(flush);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Kind, TArchiveJobResult::TKind::Kept);
  EXPECT_EQ(results[0].Stored.Added, 0);
  EXPECT_EQ(results[0].Stored.AlreadyHeld, 100);
  EXPECT_TRUE(Queue.Pending().empty());
  EXPECT_EQ(TArchive(Archive).Count("cámara", Minute(0), Minute(1000)), 100);
}

TEST_F(ArchiveQueueTest, ANamelessJobTakesTheNameTheArchiveKnowsForItsPortElseThePort) {
  TArchiveQueueFlush flush(Queue);
  Put(Download(0, 4, ""));
  Put(Download(5, 9, "Cámara fría"));  // names the logger on that port from now on
  Put(Download(10, 14, ""));
  const std::vector<TArchiveJobResult> results = Pass(flush);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].Logger, "/dev/ttyUSB0");
  EXPECT_EQ(results[1].Logger, "Cámara fría");
  EXPECT_EQ(results[2].Logger, "Cámara fría");
}

TEST_F(ArchiveQueueTest, ADamagedJobIsSetAsideSayingSoAndTheRestStillGoIn) {
  const std::string damaged = Put(Download(0, 9));
  const std::string good = Put(Download(10, 19));
  const QString path = QString::fromStdString(Queue.PathOf(damaged));
  const QString original = ReadAll(path);
  QFile(path).resize(QFile(path).size() / 2);
  TArchiveQueueFlush flush(Queue);
  const std::vector<TArchiveJobResult> results = Pass(flush);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].Kind, TArchiveJobResult::TKind::SetAside);
  EXPECT_NE(results[0].Message.find(damaged), std::string::npos) << results[0].Message;
  EXPECT_NE(results[0].Message.find("apartado"), std::string::npos) << results[0].Message;
  EXPECT_EQ(results[1].Kind, TArchiveJobResult::TKind::Kept);
  EXPECT_TRUE(Queue.Pending().empty());
  // Kept where the message says, as it was found.
  const QString aside = QString::fromStdString(Queue.Folder() + "/apartados/" + damaged);
  EXPECT_EQ(ReadAll(aside), original.left(original.size() / 2));
  EXPECT_EQ(TArchive(Archive).Count("cámara", Minute(0), Minute(1000)), 10);
}

TEST_F(ArchiveQueueTest, AnArchiveThatFailsKeepsItsJobsInOrderAndTakesThemOnceItOpens) {
  // A file that is not an archive where the archive should be.
  QFile bad(QString::fromStdString(Archive));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(8192, 'x'));
  bad.close();
  TResults results;
  // Retried often here: nobody asks for the pass that finds it mended.
  TArchiveWriter writer(Archive, Queue, std::ref(results), std::chrono::milliseconds(20));
  // Later downloads of the same instants with other values: kept beside,
  // numbered in the order the downloads came.
  const std::string first = writer.Submit(Download(0, 9));
  const std::string second = writer.Submit(Download(5, 14, "cámara", 1));
  ASSERT_FALSE(first.empty());
  const TArchiveJobResult failed = results.For(second, TArchiveJobResult::TKind::Failed);
  EXPECT_EQ(failed.Kind, TArchiveJobResult::TKind::Failed);
  EXPECT_EQ(failed.Archive, Archive);
  EXPECT_NE(failed.Message.find(Archive), std::string::npos) << failed.Message;
  EXPECT_NE(failed.Message.find("no es un archivo histórico"), std::string::npos) << failed.Message;
  EXPECT_EQ(Queue.Pending().size(), 2u);
  EXPECT_EQ(QFile(QString::fromStdString(Archive)).size(), 8192);

  ASSERT_TRUE(QFile::remove(QString::fromStdString(Archive)));
  EXPECT_EQ(results.For(first).Stored.Added, 10);
  const TArchiveJobResult kept = results.For(second);
  EXPECT_EQ(kept.Kind, TArchiveJobResult::TKind::Kept);
  EXPECT_EQ(kept.Stored.Added, 10);
  EXPECT_EQ(kept.Stored.Beside, 5);
  writer.Shutdown();
  EXPECT_TRUE(Queue.Pending().empty());
  TArchive archive(Archive);
  EXPECT_EQ(archive.Count("cámara", Minute(0), Minute(1000)), 20);
  const std::vector<TArchiveRecord> held = archive.Records("cámara", Minute(5), Minute(5));
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].Values, Download(5, 5).Records[0].Values);
}

TEST_F(ArchiveQueueTest, AJobTheQueueCannotTakeIsStillStored) {
  // The state folder cannot be made: a file stands where it should be.
  QFile blocker(Dir.filePath("estado"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TResults results;
  TArchiveWriter writer(Archive, Queue, std::ref(results));
  EXPECT_EQ(writer.Submit(Download(0, 9)), "");
  const TArchiveJobResult kept = results.For("");
  EXPECT_EQ(kept.Kind, TArchiveJobResult::TKind::Kept);
  EXPECT_EQ(kept.Stored.Added, 10);
}

}  // namespace
