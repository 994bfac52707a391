/*
 * Draws the latest NV12 picture as a textured quad and lays the statistics grid and texts over it.
 * slotShowYuv takes a picture from the mailbox and asks for a repaint; paintGL uploads its two
 * planes, draws them through the shader and then has drawOverlay draw lines and text with the
 * fixed-function pipeline. Statistics are copied in by slotGet3AStatsParam and used at the next
 * paint. Painting without a picture resets the overlay state.
 */
#include "videowidget.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <QMouseEvent>
#include <QOpenGLShaderProgram>
#include <QSurfaceFormat>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

const char kVertexShader[] = "attribute vec4 vertexIn; \n"
                             "attribute vec4 textureIn; \n"
                             "varying vec4 textureOut;  \n"
                             "void main(void)\n"
                             "{ \n"
                             "gl_Position = vertexIn; \n"
                             "textureOut = textureIn; \n"
                             "}\n";

// mat3 takes its numbers column by column, so each source line belongs to one component of yuv:
// the red output is yuv.x + 1.13983 * yuv.z. The two chroma samples come from the red and green
// channels of one texture.
const char kFragmentShader[] = "varying mediump vec4 textureOut;\n"
                               "uniform sampler2D textureY;\n"
                               "uniform sampler2D textureUV;\n"
                               "void main(void)\n"
                               "{\n"
                               "vec3 yuv; \n"
                               "vec3 rgb; \n"
                               "yuv.x = texture2D(textureY, textureOut.st).r - 0.0625; \n"
                               "yuv.y = texture2D(textureUV, textureOut.st).r - 0.5; \n"
                               "yuv.z = texture2D(textureUV, textureOut.st).g - 0.5; \n"
                               "rgb = mat3( 1,       1,         1, \n"
                               "0,       -0.39465,  2.03211, \n"
                               "1.13983, -0.58060,  0) * yuv; \n"
                               "gl_FragColor = vec4(rgb, 1); \n"
                               "}\n";

// Eight floats of corner positions are followed by eight of texture coordinates. The top left
// corner (-1, 1) gets (0, 0) because the first picture row is uploaded first; otherwise the
// picture would stand on its head.
const GLfloat kQuad[16] = {-1.0f, 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f,
                           0.0f,  0.0f, 1.0f, 0.0f, 1.0f, 1.0f,  0.0f,  1.0f};

// GLUT's bitmap fonts need glutInit once per process; it needs an X display.
bool glutReady()
{
    static std::once_flag once;
    static bool ready = false;
    // glutInit ends the process when it cannot open a display, so it is not called without
    // DISPLAY. The answer is settled on the first call and holds for the whole process.
    std::call_once(once, [] {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display)
            return;
        static char name[] = "IqStudio";
        static char *argv[] = {name, nullptr};
        int argc = 1;
        glutInit(&argc, argv);
        ready = true;
    });
    return ready;
}

// The unit must be made active before the bind, since the bind and the calls after it act on the
// active unit. The storage is defined anew at each upload, so the picture size may change between
// paints.
void uploadPlane(GLuint texture, GLenum unit, GLint internalFormat, GLenum format, int width, int height,
                 const char *data, QOpenGLFunctions *gl)
{
    gl->glActiveTexture(unit);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, data);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

} // namespace

VideoWidget::VideoWidget(QWidget *parent) : QOpenGLWidget(parent)
{
    // Grid and texts use the fixed-function pipeline.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    setFormat(format);
}

VideoWidget::~VideoWidget()
{
    // Until initializeGL has succeeded there is nothing to free. Deleting the buffer and the
    // textures needs this widget's context to be current.
    if (!m_ready)
        return;
    makeCurrent();
    m_vertexBuffer.destroy();
    glDeleteTextures(2, m_textures);
    doneCurrent();
}

void VideoWidget::showPicture(Nv12PicturePtr picture)
{
    m_picture = std::move(picture);
    update();
}

void VideoWidget::slotShowYuv()
{
    if (Nv12PicturePtr picture = m_mailbox->take())
        showPicture(std::move(picture));
}

// Requests no repaint itself; the next paint finds no picture and resets the overlay.
void VideoWidget::clearFrame()
{
    m_mailbox->clear();
    m_picture.reset();
}

// The caller's array must hold kStatsBlocks entries of the type that belongs to the mode, whatever
// num says, because the whole member array is copied. A null value changes only the mode and the
// grid side. After the call the caller may reuse its array.
void VideoWidget::slotGet3AStatsParam(void *value, int num, int mode)
{
    m_statsMode = mode;
    m_gridSize = clampGridSide(num);
    if (mode == 0 && value)
        std::memcpy(m_aeValues, value, sizeof(m_aeValues));
    else if (mode == 1 && value)
        std::memcpy(m_awbBlocks, value, sizeof(m_awbBlocks));
}

void VideoWidget::slotChangeColorDisplay()
{
    // Each channel is mirrored, so 0.54 becomes 0.46, and a second call brings the first colour
    // back.
    for (float &c : m_textColour)
        c = 1.0f - c;
}

void VideoWidget::slotGetAwbBlockState(int index)
{
    m_awbBlockState = index;
}

OverlayDrawList VideoWidget::drawList() const
{
    return buildOverlayDrawList(m_gridSize, m_statsMode, m_awbBlockState, m_aeValues, m_awbBlocks);
}

// m_ready is set last, so a shader that does not compile leaves it false; paintGL then only clears
// the area and the destructor has no GL objects to delete.
void VideoWidget::initializeGL()
{
    initializeOpenGLFunctions();
    auto *program = new QOpenGLShaderProgram(this);
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader)
        || !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader)) {
        delete program;
        return;
    }
    program->link();
    m_program = program;
    m_vertexBuffer.create();
    m_vertexBuffer.bind();
    m_vertexBuffer.allocate(kQuad, int(sizeof(kQuad)));
    glGenTextures(2, m_textures);
    m_ready = true;
}

void VideoWidget::paintGL()
{
    const Nv12PicturePtr picture = m_picture; // held while drawn
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The overlay belongs to a picture. Resetting the mode and the grid here keeps old statistics
    // from showing over the first picture of the next stream.
    if (!picture) {
        m_statsMode = -1;
        m_gridSize = 0;
        return;
    }
    if (!m_ready)
        return;
    glDisable(GL_DEPTH_TEST);
    m_program->bind();
    m_vertexBuffer.bind();
    m_program->enableAttributeArray("vertexIn");
    m_program->enableAttributeArray("textureIn");
    // Both attributes are pairs of floats with a stride of 8 bytes; the texture coordinates start
    // 32 bytes in, behind the four corner positions.
    m_program->setAttributeBuffer("vertexIn", GL_FLOAT, 0, 2, 2 * sizeof(GLfloat));
    m_program->setAttributeBuffer("textureIn", GL_FLOAT, 8 * sizeof(GLfloat), 2, 2 * sizeof(GLfloat));
    // Rows are not padded: odd widths upload as they are.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int w = picture->width;
    const int h = picture->height;
    // Odd sizes: the chroma plane holds (w + 1) / 2 pairs in each of (h + 1) / 2 rows.
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    // The draw reads w x h luma bytes and 2 x cw x ch chroma bytes. For 5 x 3 that is 15 + 12 =
    // 27, and a shorter buffer is not uploaded, since OpenGL would read past its end. The sums are
    // 64 bits wide so they cannot overflow.
    if (w <= 0 || h <= 0 || picture->bytes.size() < qint64(w) * h + 2 * qint64(cw) * ch) {
        m_program->release();
        return;
    }
    uploadPlane(m_textures[0], GL_TEXTURE1, GL_R8, GL_RED, w, h, picture->bytes.constData(), this);
    uploadPlane(m_textures[1], GL_TEXTURE0, GL_RG8, GL_RG, cw, ch, picture->bytes.constData() + qint64(w) * h, this);
    // The sampler numbers must match the units used in the uploads: UV on unit 0, Y on unit 1.
    m_program->setUniformValue("textureUV", 0);
    m_program->setUniformValue("textureY", 1);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    m_program->disableAttributeArray("vertexIn");
    m_program->disableAttributeArray("textureIn");
    // The program and the buffer are let go before the overlay is drawn, because its
    // immediate-mode calls rely on the fixed-function pipeline.
    m_program->release();
    m_vertexBuffer.release();
    drawOverlay(drawList());
}

void VideoWidget::drawOverlay(const OverlayDrawList &list)
{
    if (list.num <= 0)
        return;
    for (int i = 0; i < list.gridPositions.size(); ++i)
        m_gridPositions[i] = list.gridPositions.at(i);
    ::glActiveTexture(GL_TEXTURE0);
    ::glDisable(GL_TEXTURE_2D);
    ::glLineWidth(1.0f);
    ::glColor3f(0.82f, 0.83f, 0.39f);
    ::glBegin(GL_LINES);
    for (const OverlayLine &line : list.lines) {
        ::glVertex2f(line.x1, line.y1);
        ::glVertex2f(line.x2, line.y2);
    }
    ::glEnd();
    // The colour is set before the raster position because OpenGL takes the bitmap colour at the
    // moment of glRasterPos. When GLUT is unavailable the lines are still drawn and only the texts
    // are left out.
    if (!list.texts.isEmpty() && glutReady()) {
        ::glColor3f(m_textColour[0], m_textColour[1], m_textColour[2]);
        for (const OverlayText &text : list.texts) {
            ::glRasterPos2f(text.x, text.y);
            const QByteArray bytes = text.text.toLatin1();
            for (char ch : bytes)
                glutBitmapCharacter(GLUT_BITMAP_8_BY_13, ch);
        }
    }
    ::glEnable(GL_TEXTURE_2D);
}

void VideoWidget::mousePressEvent(QMouseEvent *event)
{
    // Accepting the event keeps it from travelling on to the parent widget; the move and release
    // handlers do the same.
    event->accept();
}

void VideoWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void VideoWidget::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}
