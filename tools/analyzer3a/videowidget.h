#pragma once
// The analyzer's picture area: NV12 pictures drawn with OpenGL (YUV to RGB in the fragment
// shader), with the statistics grid and texts over them. GUI thread only; the pictures come
// from the player through the mailbox (slotShowYuv), the statistics by copy.

#include "nv12picture.h"
#include "overlaycore.h"

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <memory>

class QOpenGLShaderProgram;

class VideoWidget : public QOpenGLWidget, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    explicit VideoWidget(QWidget *parent = nullptr);
    ~VideoWidget() override;

    // Where the player posts its pictures.
    std::shared_ptr<PictureMailbox> mailbox() const { return m_mailbox; }
    // Shows a picture (null: none) and asks for a repaint.
    void showPicture(Nv12PicturePtr picture);
    // Drops the picture reference and what waits in the mailbox.
    void clearFrame();

    // What the next paint draws over the picture.
    OverlayDrawList drawList() const;
    Nv12PicturePtr picture() const { return m_picture; }
    int statsMode() const { return m_statsMode; }
    int gridSize() const { return m_gridSize; }
    int awbBlockState() const { return m_awbBlockState; }
    const float *textColour() const { return m_textColour; }

public slots:
    // The picture waiting in the mailbox, if any.
    void slotShowYuv();
    void slotGet3AStatsParam(void *value, int num, int mode);
    void slotChangeColorDisplay();
    void slotGetAwbBlockState(int index);

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void drawOverlay(const OverlayDrawList &list);

    QOpenGLShaderProgram *m_program = nullptr;
    int m_gridSize = 0;
    float m_textColour[3] = {0.54f, 0.83f, 0.85f};
    float m_gridPositions[kStatsGridMax + 1] = {};
    Nv12PicturePtr m_picture;
    uint16_t m_aeValues[kStatsBlocks] = {};
    int m_statsMode = -1;
    int m_awbBlockState = 2;
    AwbBlockGain m_awbBlocks[kStatsBlocks] = {};
    GLuint m_textures[2] = {0, 0}; // Y, UV
    QOpenGLBuffer m_vertexBuffer {QOpenGLBuffer::VertexBuffer};
    bool m_ready = false;
    std::shared_ptr<PictureMailbox> m_mailbox = std::make_shared<PictureMailbox>();
};
