#include "archive_fixture.h"

#include "archive/archive.h"
#include "archive/archive_address.h"
#include "archive/archive_error.h"
#include "data/data_statistics.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <unistd.h>
#include <cstdlib>
#include <thread>

void PrintTo(TArchiveEngine engine, std::ostream *out) {
  *out << (engine == TArchiveEngine::SQLite ? "SQLite" : "PostgreSQL");
}

namespace {

TStamp At(int minute) { return StampFromSeconds(StampSeconds(TStamp{2026, 3, 1, 0, 0, 0}) + minute * 60LL); }

TArchiveRecord Record(int minute, int base = 250) {
  TArchiveRecord r;
  r.Instant = At(minute);
  for (int k = 0; k < 16; ++k) r.Values[static_cast<size_t>(k)] = base + k;
  return r;
}

// One record a minute from `first` to `last`, values following the minute.
std::vector<TArchiveRecord> Series(int first, int last) {
  std::vector<TArchiveRecord> out;
  for (int m = first; m <= last; ++m) out.push_back(Record(m, 200 + m));
  return out;
}

INSTANTIATE_TEST_SUITE_P(Engines, ArchiveTest, ::testing::Values(TArchiveEngine::SQLite, TArchiveEngine::PostgreSQL),
                         ::testing::PrintToStringParamName());

struct TStoreStep {
  std::vector<TArchiveRecord> Records;
  int Added, Beside, AlreadyHeld;
};

struct TDedupeCase {
  const char *Name;
  std::vector<TStoreStep> Steps;
  int Held;                   // records in the archive at the end
  std::vector<int> Versions;  // minutes held in more than one version
};

TEST_P(ArchiveTest, ARecordIsKeptOnceAndOtherValuesBesideIt) {
  TArchiveRecord missing = Record(3);
  missing.Values[5].reset();
  const std::vector<TDedupeCase> cases = {
      {"the same download twice", {{Series(0, 9), 10, 0, 0}, {Series(0, 9), 0, 0, 10}}, 10, {}},
      {"overlapping downloads", {{Series(0, 9), 10, 0, 0}, {Series(5, 14), 5, 0, 5}}, 15, {}},
      {"one instant with other values",
       {{Series(0, 4), 5, 0, 0}, {{Record(2, 900), Record(3, 203)}, 1, 1, 1}, {{Record(2, 900)}, 0, 0, 1}},
       6,
       {2}},
      {"a missing value is a value of its own",
       {{{Record(3)}, 1, 0, 0}, {{missing, missing}, 1, 1, 1}, {{missing}, 0, 0, 1}},
       2,
       {3}},
  };
  for (const TDedupeCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TArchive archive(Address);
    const std::string logger = c.Name;  // a logger of its own for each case
    for (const TStoreStep &step : c.Steps) {
      const TStoreResult r = archive.StoreRecords(logger, "/dev/ttyUSB0", Download, step.Records);
      EXPECT_EQ(r.Added, step.Added);
      EXPECT_EQ(r.Beside, step.Beside);
      EXPECT_EQ(r.AlreadyHeld, step.AlreadyHeld);
      EXPECT_EQ(r.Origin != 0, step.Added > 0);
    }
    const std::vector<TArchiveRecord> held = archive.Records(logger, At(-100), At(100));
    ASSERT_EQ(static_cast<int>(held.size()), c.Held);
    for (size_t i = 1; i < held.size(); ++i) {
      EXPECT_LE(StampSeconds(held[i - 1].Instant), StampSeconds(held[i].Instant));
    }
    std::vector<int> versions;
    for (const TStamp &s : archive.InstantsWithVersions(logger, At(-100), At(100))) {
      versions.push_back(static_cast<int>((StampSeconds(s) - StampSeconds(At(0))) / 60));
    }
    EXPECT_EQ(versions, c.Versions);
  }
}

TEST_P(ArchiveTest, TheViewHasOneRowPerReadingInDegrees) {
  TArchive archive(Address);
  TArchiveRecord r = Record(0, -5);
  r.Values[15].reset();
  archive.StoreRecords("cámara", "", Download, {r, Record(1)});
  EXPECT_EQ(Raw(Address, {"SELECT COUNT(*) FROM v_registros WHERE origen = 'memoria'"}).toInt(), 31);
  EXPECT_EQ(Raw(Address, {"SELECT instante || ' ' || valor FROM v_registros WHERE canal = 1 ORDER BY instante"})
                .toString()
                .toStdString(),
            "2026-03-01 00:00:00 -0.5");
}

TEST_P(ArchiveTest, ARenamedLoggerKeepsItsHistoryAndItsPort) {
  TArchive archive(Address);
  archive.StoreRecords("/dev/ttyUSB0", "/dev/ttyUSB0", Download, Series(0, 4));
  archive.RenameLogger("/dev/ttyUSB0", "Cámara 1");
  EXPECT_EQ(archive.Records("Cámara 1", At(0), At(4)).size(), 5u);
  EXPECT_THROW(archive.Records("/dev/ttyUSB0", At(0), At(4)), EArchiveError);
  EXPECT_EQ(archive.LoggerOnPort("/dev/ttyUSB0"), std::optional<std::string>("Cámara 1"));

  // A later download under the new name joins the same series.
  EXPECT_EQ(archive.StoreRecords("Cámara 1", "/dev/ttyUSB0", Download, Series(3, 6)).Added, 2);
  archive.SeeLogger("Cámara 2", "/dev/ttyUSB1");
  EXPECT_THROW(archive.RenameLogger("Cámara 1", "Cámara 2"), EArchiveError);
  EXPECT_THROW(archive.RenameLogger("nadie", "Cámara 3"), EArchiveError);

  // Another logger on the port takes it over.
  archive.SeeLogger("Cámara 2", "/dev/ttyUSB0");
  EXPECT_EQ(archive.LoggerOnPort("/dev/ttyUSB0"), std::optional<std::string>("Cámara 2"));
  const std::vector<TArchivedLogger> loggers = archive.Loggers();
  ASSERT_EQ(loggers.size(), 2u);
  EXPECT_EQ(loggers[0].Name, "Cámara 1");
  EXPECT_EQ(loggers[0].Records, 7);
  EXPECT_EQ(loggers[0].Port, "");
  EXPECT_TRUE(loggers[0].First == At(0) && loggers[0].Last == At(6));
  EXPECT_EQ(loggers[1].Records, 0);
}

TEST_P(ArchiveTest, ARangeHoldsBothEnds) {
  TArchive archive(Address);
  std::vector<TArchiveRecord> every5;
  for (int m = 0; m <= 60; m += 5) every5.push_back(Record(m));
  archive.StoreRecords("cámara", "", Download, every5);
  struct {
    int From, To, Count, First;
  } const cases[] = {
      {0, 60, 13, 0}, {5, 10, 2, 5}, {6, 9, 0, 0}, {4, 6, 1, 5}, {60, 60, 1, 60}, {10, 5, 0, 0}, {-50, -1, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + " to " + std::to_string(c.To));
    const std::vector<TArchiveRecord> got = archive.Records("cámara", At(c.From), At(c.To));
    EXPECT_EQ(static_cast<int>(got.size()), c.Count);
    EXPECT_EQ(archive.Count("cámara", At(c.From), At(c.To)), c.Count);
    if (!got.empty()) {
      EXPECT_TRUE(got.front().Instant == At(c.First));
    }
  }
  const auto span = archive.Span("cámara");
  ASSERT_TRUE(span);
  EXPECT_TRUE(span->first == At(0) && span->second == At(60));
}

TEST_P(ArchiveTest, ANewerArchiveIsReadButNeverWritten) {
  { TArchive(Address).StoreRecords("cámara", "", Download, Series(0, 2)); }
  Raw(Address, {QString("UPDATE esquema SET version = %1").arg(kArchiveSchemaVersion + 1)});
  TArchive archive(Address);
  EXPECT_TRUE(archive.ReadOnly());
  EXPECT_EQ(archive.Records("cámara", At(0), At(10)).size(), 3u);
  try {
    archive.StoreRecords("cámara", "", Download, Series(3, 4));
    FAIL() << "a newer archive took a write";
  } catch (const EArchiveError &e) {
    EXPECT_NE(e.Message().find("más nueva"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find(archive.Name()), std::string::npos) << e.Message();
  }
  EXPECT_THROW(archive.RenameLogger("cámara", "otra"), EArchiveError);
  EXPECT_EQ(Raw(Address, {"SELECT COUNT(*) FROM registros"}).toInt(), 3);
}

TEST(ArchiveFile, WhatIsNotAnArchiveIsRefusedAndLeftAlone) {
  QTemporaryDir Dir;
  const QString garbage = Dir.filePath("notas.sqlite");
  {
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
  }
  const QString foreign = Dir.filePath("ajeno.sqlite");
  Raw(foreign, {"CREATE TABLE clientes (id INTEGER)"});
  // Each refused with a message that names the archive and says why.
  const struct {
    std::string Address, Says;
  } cases[] = {
      {garbage.toStdString(), "no es un archivo histórico"},
      {"sqlite:" + foreign.toStdString(), "no es un archivo histórico de este programa"},
      {Dir.path().toStdString(), "es una carpeta"},
      {Dir.filePath("no/existe.sqlite").toStdString(), "la carpeta no existe"},
      {"mysql://servidor/talvex", "motor"},
      {"postgresql://servidor/", "base de datos"},
      {"sqlite:", "ningún archivo"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Address);
    try {
      TArchive archive(c.Address);
      ADD_FAILURE() << "opened";
    } catch (const EArchiveError &e) {
      EXPECT_NE(e.Message().find(c.Says), std::string::npos) << e.Message();
    }
  }
  QFile f(garbage);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray(4096, 'x'));
  EXPECT_EQ(Raw(foreign, {"SELECT COUNT(*) FROM sqlite_master"}).toInt(), 1);
}

TEST_P(ArchiveTest, AFailedDownloadLeavesTheArchiveAsItWas) {
  { TArchive(Address).StoreRecords("cámara", "/dev/ttyS0", Download, Series(0, 4)); }
  // The disk or the server failing half way: the engine refuses the
  // eighth record of the next download.
  const qint64 eighth = StampSeconds(At(7)) - StampSeconds(TStamp{1970, 1, 1, 0, 0, 0});
  if (OnSQLite()) {
    Raw(Address, {QString("CREATE TRIGGER falla BEFORE INSERT ON registros WHEN NEW.instante = %1 BEGIN SELECT "
                          "RAISE(ABORT, 'disco lleno'); END")
                      .arg(eighth)});
  } else {
    Raw(Address, {"CREATE FUNCTION falla() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'disco lleno'; END $$ "
                  "LANGUAGE plpgsql",
                  QString("CREATE TRIGGER falla BEFORE INSERT ON registros FOR EACH ROW WHEN (NEW.instante = %1) "
                          "EXECUTE FUNCTION falla()")
                      .arg(eighth)});
  }
  const QStringList counts = {
      "SELECT (SELECT COUNT(*) FROM registros) || '/' || (SELECT COUNT(*) FROM origenes) || "
      "'/' || (SELECT COUNT(*) FROM registradores) || '/' || (SELECT puerto FROM registradores)"};
  const QString before = Raw(Address, counts).toString();
  {
    TArchive archive(Address);
    EXPECT_THROW(archive.StoreRecords("cámara", "/dev/ttyS1", Download, Series(3, 9)), EArchiveError);
    EXPECT_THROW(archive.StoreRecords("otra", "/dev/ttyS2", Download, Series(3, 9)), EArchiveError);
    EXPECT_EQ(Raw(Address, counts).toString(), before);
    Raw(Address, {OnSQLite() ? "DROP TRIGGER falla" : "DROP TRIGGER falla ON registros"});
    // The same connection writes again once the fault is gone.
    EXPECT_EQ(archive.StoreRecords("cámara", "/dev/ttyS1", Download, Series(3, 9)).Added, 5);
  }
  if (OnSQLite()) {
    EXPECT_EQ(Raw(Address, {"PRAGMA integrity_check"}).toString(), "ok");
  }
}

TEST_P(ArchiveTest, TwoWritersAtOnceBothSucceed) {
  { TArchive first(Address); }  // both writers find the archive made
  // A failure in a writer's thread is carried out as its message.
  auto writer = [this](int offset, int *added, std::string *failure) {
    try {
      TArchive archive(Address);
      for (int d = 0; d < 20; ++d) {
        *added += archive.StoreRecords("cámara", "", Download, Series(offset + d * 10, offset + d * 10 + 14)).Added;
      }
    } catch (const Exception &e) {
      *failure = e.Message();
    }
  };
  int a = 0, b = 0;
  std::string failA, failB;
  std::thread one(writer, 0, &a, &failA), two(writer, 5, &b, &failB);
  one.join();
  two.join();
  EXPECT_EQ(failA + failB, "");
  TArchive archive(Address);
  // Minutes 0 to 209 once each, whoever came first.
  EXPECT_EQ(archive.Count("cámara", At(0), At(1000)), 210);
  EXPECT_EQ(a + b, 210);
}

TEST(ArchiveFile, TheUsersOwnArchiveIsMadeOnFirstUse) {
  // The data folder moved to a temporary one: the user's own is never touched.
  QTemporaryDir home;
  struct TRestore {
    QByteArray Saved = qgetenv("XDG_DATA_HOME");
    bool Had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    ~TRestore() { Had ? qputenv("XDG_DATA_HOME", Saved) : qunsetenv("XDG_DATA_HOME"); }
  } restore;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  const std::string expected = home.filePath("talvex/archivo.sqlite").toStdString();
  EXPECT_EQ(DefaultArchivePath(), expected);
  {
    TArchive archive;
    EXPECT_EQ(archive.Name(), expected);
    archive.StoreRecords("cámara", "", {}, Series(0, 1));
  }
  EXPECT_EQ(TArchive().Count("cámara", At(0), At(1)), 2);
}

TEST(ArchiveRecords, TableRoundTripAndRefusedCells) {
  std::vector<TArchiveRecord> records = {Record(0, -5), Record(1, 255)};
  records[1].Values[3].reset();
  const TDataTable table = RecordsTable(records);
  EXPECT_EQ(table.Cells(1, 1), "01/03/2026");
  EXPECT_EQ(table.Cells(6, 2), "");
  const TDataStatistics stats = ComputeStatistics(table, 2, {}, {});
  EXPECT_EQ(stats.Channels[0].Min, -5);
  EXPECT_EQ(stats.Channels[3].Count, 1);
  const std::vector<TArchiveRecord> back = RecordsFromTable(table, 2);
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(back[i].Instant == records[i].Instant);
    EXPECT_EQ(back[i].Values, records[i].Values);
  }

  const struct {
    int Column;
    const char *Text;
  } bad[] = {{1, "32/01/2026"}, {2, "25:00:00"}, {2, ""}, {5, "abc"}, {5, "25,05"}, {5, "9999999999"}};
  for (const auto &b : bad) {
    SCOPED_TRACE(b.Text);
    TDataTable damaged = table;
    damaged.SetCells(b.Column, 2, b.Text);
    try {
      RecordsFromTable(damaged, 2);
      FAIL() << "took a damaged record";
    } catch (const EArchiveError &e) {
      EXPECT_NE(e.Message().find("registro 2"), std::string::npos) << e.Message();
    }
  }
}

TEST(ArchiveAddress, EnginesAndNames) {
  EXPECT_EQ(ParseArchiveAddress("sqlite:/datos/a.sqlite").Path, "/datos/a.sqlite");
  EXPECT_EQ(ParseArchiveAddress("sqlite:///datos/a.sqlite").Path, "/datos/a.sqlite");
  EXPECT_EQ(ParseArchiveAddress("relativo.sqlite").Path, "relativo.sqlite");
  const TArchiveAddress pg = ParseArchiveAddress("postgresql://ana:secreta@servidor:5433/talvex");
  EXPECT_EQ(pg.Engine, TArchiveEngine::PostgreSQL);
  EXPECT_EQ(pg.Host, "servidor");
  EXPECT_EQ(pg.Port, 5433);
  EXPECT_EQ(pg.User, "ana");
  EXPECT_EQ(pg.Password, "secreta");
  EXPECT_EQ(pg.Database, "talvex");
  EXPECT_EQ(pg.Name.find("secreta"), std::string::npos);
}

}  // namespace
