/*
 * BufferSink gathers a whole speech in memory: begin() sets the format and drops earlier samples,
 * and write() appends.
 */
#include "audiosink.h"

namespace sonavell {

Status BufferSink::begin(const AudioFormat &format)
{
    m_buffer.format = format;
    m_buffer.samples.clear();
    return Status::success();
}

Status BufferSink::write(const qint16 *samples, qsizetype count)
{
    m_buffer.samples.insert(m_buffer.samples.end(), samples, samples + count);
    return Status::success();
}

Status BufferSink::finish()
{
    return Status::success();
}

} // namespace sonavell
