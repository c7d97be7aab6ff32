#pragma once
// What the test process writes to stdout and stderr while it lives (C and Qt output alike), for
// checks that a secret never reaches them.

#include <QByteArray>
#include <cstdio>
#include <unistd.h>

namespace ruvo::test {

class CapturedOutput {
public:
    CapturedOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_out = dup(1);
        m_err = dup(2);
        dup2(fileno(m_file), 1);
        dup2(fileno(m_file), 2);
    }
    // Left early (a failed check): what was captured goes to the real output after all.
    ~CapturedOutput()
    {
        if (!m_file)
            return;
        const QByteArray text = stop();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    // Gives the output back; later calls answer the same text.
    QByteArray stop()
    {
        if (m_file) {
            std::fflush(stdout);
            std::fflush(stderr);
            dup2(m_out, 1);
            dup2(m_err, 2);
            close(m_out);
            close(m_err);
            std::rewind(m_file);
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
                m_text.append(buffer, qsizetype(n));
            std::fclose(m_file);
            m_file = nullptr;
        }
        return m_text;
    }

private:
    FILE *m_file = nullptr;
    int m_out = -1;
    int m_err = -1;
    QByteArray m_text;
};

} // namespace ruvo::test
