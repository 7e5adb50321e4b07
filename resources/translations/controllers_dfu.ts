<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnCtrlDfuClass::BurnCtrlDfu</name>
    <message>
        <source>The board went back to its application after this image: automatic DFU burns several images only into a board that stays in DFU mode (manifestation-tolerant).</source>
        <translation>烧写此镜像后单板已回到应用程序：自动 DFU 只能向保持在 DFU 模式（可容忍清单阶段）的单板烧写多个镜像。</translation>
    </message>
    <message>
        <source>Reading flash back is not supported over USB DFU.</source>
        <translation>USB DFU 不支持回读 Flash。</translation>
    </message>
    <message>
        <source>Reset the device...&#13;
</source>
        <translation>请复位设备...&#13;
</translation>
    </message>
    <message>
        <source>&#13;
Download by dfu&#13;
</source>
        <translation>&#13;
通过 DFU 下载&#13;
</translation>
    </message>
</context>
</TS>
