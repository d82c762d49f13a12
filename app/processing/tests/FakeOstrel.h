#pragma once
// The stand-in Ostrel library for the bridge's tests: the fixture points the library setting at
// it, reloads the bridge and reads back what the library was given. Every test ends with all
// results handed back to the library.
#include <QString>
#include <cstring>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "app/processing/OstrelABI.h"
#include "app/processing/OstrelFramework.h"
#include "platform/core/UserDefaults.h"

class FakeOstrelTest : public ::testing::Test {
  public:
    static platform::UserDefaults& defaults() {
        return platform::UserDefaults::standardUserDefaults();
    }
    static void useLibrary(const QString& path) {
        defaults().setObject(path, QString::fromLatin1(Ostrel::kOstrelLibraryPathKey));
        Ostrel::reloadFramework();
    }

  protected:
    void SetUp() override {
        // Settings of an earlier test in the same process must not leak in.
        for (const QString& key : defaults().persistentDomain().keys())
            defaults().removeObjectForKey(key);
        useLibrary(QStringLiteral(FAKE_OSTREL_LIBRARY));
        m_handle = dlopen(FAKE_OSTREL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        bind(m_lastOptions, "fake_ostrel_last_options");
        bind(m_lastField, "fake_ostrel_last_field");
        bind(m_htmlCalls, "fake_ostrel_html_calls");
        bind(m_tocCalls, "fake_ostrel_toc_calls");
        bind(m_tocFreeCalls, "fake_ostrel_toc_free_calls");
        bind(m_metaCalls, "fake_ostrel_meta_calls");
        bind(m_outstanding, "fake_ostrel_outstanding");
        bind(m_forMode, "ostrel_options_for_mode");
        void (*reset)() = nullptr;
        bind(reset, "fake_ostrel_reset");
        reset();
    }
    void TearDown() override {
        if (m_outstanding) {
            EXPECT_EQ(m_outstanding(), 0) << "results not handed back";
        }
        Ostrel::reloadFramework();
        if (m_handle) dlclose(m_handle);
    }

    const ostrel_options& last() const { return *m_lastOptions(); }
    // A string the library saw in its last call (lists joined with "\n"); null when unset.
    QString field(const char* name) const {
        const char* v = m_lastField(name);
        return v ? QString::fromUtf8(v) : QString();
    }
    int htmlCalls() const { return m_htmlCalls(); }
    int tocCalls() const { return m_tocCalls(); }
    int tocFreeCalls() const { return m_tocFreeCalls(); }
    int metaCalls() const { return m_metaCalls(); }
    ostrel_options modeRecord(int32_t mode) const { return m_forMode(mode); }
    static unsigned char byteAt(const ostrel_options& o, size_t offset) {
        unsigned char b;
        std::memcpy(&b, reinterpret_cast<const unsigned char*>(&o) + offset, 1);
        return b;
    }

  private:
    template <typename Fn>
    void bind(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(dlsym(m_handle, name));
        ASSERT_NE(fn, nullptr) << name;
    }

    void* m_handle = nullptr;
    const ostrel_options* (*m_lastOptions)() = nullptr;
    const char* (*m_lastField)(const char*) = nullptr;
    int (*m_htmlCalls)() = nullptr;
    int (*m_tocCalls)() = nullptr;
    int (*m_tocFreeCalls)() = nullptr;
    int (*m_metaCalls)() = nullptr;
    long (*m_outstanding)() = nullptr;
    ostrel_options (*m_forMode)(int32_t) = nullptr;
};
