<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AboutWindow</name>
    <message>
        <source>About Embervox</source>
        <translation>关于 Embervox</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>BurnDlg::AboutWindow</name>
    <message>
        <source>Product: </source>
        <translation>产品：</translation>
    </message>
    <message>
        <source>, Built: </source>
        <translation>，构建：</translation>
    </message>
</context>
<context>
    <name>BurnDlg::BinFileModel</name>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <source>File Index</source>
        <translation>文件偏移</translation>
    </message>
    <message>
        <source>File Size</source>
        <translation>文件大小</translation>
    </message>
    <message>
        <source>Burn Addr</source>
        <translation>烧录地址</translation>
    </message>
    <message>
        <source>Burn Size</source>
        <translation>烧录大小</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
</context>
<context>
    <name>ChangeChip</name>
    <message>
        <source>Chip List</source>
        <translation>芯片列表</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>MenuSettings</name>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Serial port parameters</source>
        <translation>串口参数</translation>
    </message>
    <message>
        <source> Baud:</source>
        <translation> 波特率：</translation>
    </message>
    <message>
        <source> Data bit:</source>
        <translation> 数据位：</translation>
    </message>
    <message>
        <source> Stop bit:</source>
        <translation> 停止位：</translation>
    </message>
    <message>
        <source> Parity:</source>
        <translation> 校验位：</translation>
    </message>
    <message>
        <source> Flow ctrl:</source>
        <translation> 流控：</translation>
    </message>
    <message>
        <source> Package size:</source>
        <translation> 包大小：</translation>
    </message>
    <message>
        <source>Force read time</source>
        <translation>强制读取时间</translation>
    </message>
    <message>
        <source>Switch baud rate after loader</source>
        <translation>加载程序后切换波特率</translation>
    </message>
    <message>
        <source>Multiple burn</source>
        <translation>多路烧录</translation>
    </message>
    <message>
        <source>Independent burn</source>
        <translation>独立烧录</translation>
    </message>
    <message>
        <source>Total num:</source>
        <translation>总数：</translation>
    </message>
    <message>
        <source>Num per line: </source>
        <translation>每行数量：</translation>
    </message>
    <message>
        <source>Reopen com everytime</source>
        <translation>每次重新打开串口</translation>
    </message>
    <message>
        <source>Reset after success</source>
        <translation>成功后复位</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>StationCountField</name>
    <message>
        <source>Total num must be a number from %1 to %2.</source>
        <translation>总数必须是 %1 到 %2 之间的数字。</translation>
    </message>
    <message>
        <source>Num per line must be a number from %1 to %2.</source>
        <translation>每行数量必须是 %1 到 %2 之间的数字。</translation>
    </message>
</context>
</TS>
